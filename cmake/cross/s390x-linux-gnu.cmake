# 64-bit IBM Z, big-endian.
set(POWERFIT_CROSS_TRIPLET s390x-linux-gnu)
set(POWERFIT_CROSS_PROCESSOR s390x)
set(POWERFIT_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
