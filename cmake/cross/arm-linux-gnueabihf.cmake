# 32-bit ARM with hardware floating point (armhf), little-endian: no 128-bit
# integer, so the portable wide steps.
set(POWERFIT_CROSS_TRIPLET arm-linux-gnueabihf)
set(POWERFIT_CROSS_PROCESSOR armv7l)
set(POWERFIT_CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
