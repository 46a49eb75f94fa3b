# A cross build with Debian's cross compiler for POWERFIT_CROSS_TRIPLET, whose
# programs (tests, test discovery and the programs the tests start) run under
# qemu-user as "qemu-POWERFIT_CROSS_QEMU -L /usr/TRIPLET". Included by the
# toolchain file of each target, which sets both.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${POWERFIT_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${POWERFIT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${POWERFIT_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${POWERFIT_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Never through a kernel-wide binfmt handler: every target program is
# started by its emulator explicitly.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${POWERFIT_CROSS_QEMU} -L
                                  /usr/${POWERFIT_CROSS_TRIPLET})

# GCC notes that the passing of some parameters changed in GCC 7.1 (armhf);
# that matters only between objects built by different GCC versions, never
# inside one build.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
