# 64-bit ARM, little-endian.
set(POWERFIT_CROSS_TRIPLET aarch64-linux-gnu)
set(POWERFIT_CROSS_PROCESSOR aarch64)
set(POWERFIT_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
