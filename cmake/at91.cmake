# Cross toolchain for the board: 32-bit ARM9 (ARMv5TE), soft-float, little-endian Linux, with
# Debian's arm-linux-gnueabi compilers and C library. Programs built with it run on the host under
# qemu-arm with the cross C library as their root, which is how CTest runs the unit tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# 64-bit file offsets and inode numbers: without them a 32-bit program's directory reads fail on a
# file system whose directory positions or inode numbers need more than 32 bits (a large disk, or
# the host's under the emulator).
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -D_FILE_OFFSET_BITS=64")

set(RTU_ARM_SYSROOT /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH ${RTU_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulated programs run without the right to set the clock: the board's build sets the real
# clock where the host board keeps an offset, and run as root under emulation it would set the
# machine's own clock.
set(CMAKE_CROSSCOMPILING_EMULATOR setpriv --bounding-set=-sys_time qemu-arm -L ${RTU_ARM_SYSROOT})

# 64-bit atomics have no instruction on ARMv5; GCC calls them in libatomic.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-latomic")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")
