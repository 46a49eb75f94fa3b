# A checking build refuses to install, and puts nothing in place first.
# Usage: cmake -DBUILD=DIR -DPREFIX=DIR -P install_refused.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "the checking build was installed")
endif()
if(NOT errors MATCHES "a POWERFIT_CHECKED_STEPS build is not installed")
  message(FATAL_ERROR "refused for another reason:\n${errors}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${PREFIX}/*")
file(REMOVE_RECURSE "${PREFIX}")
if(installed)
  message(FATAL_ERROR "installed before the refusal: ${installed}")
endif()
