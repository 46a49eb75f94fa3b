// POWERFIT_TEST_ASAN is defined where the test is built with the address
// sanitizer, whose own mappings do not fit under a data limit.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define POWERFIT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POWERFIT_TEST_ASAN 1
#endif
#endif
