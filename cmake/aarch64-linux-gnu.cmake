# aarch64-linux-gnu.cmake -- cross-building for AArch64 Linux with Debian's
# cross compilers; the programs run under user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(BOBBIN_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${BOBBIN_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BOBBIN_TARGET_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${BOBBIN_TARGET_TRIPLE}-gcc)

# The target's libraries and headers, as Debian's cross packages lay them out.
set(BOBBIN_TARGET_ROOT /usr/${BOBBIN_TARGET_TRIPLE} CACHE PATH "the target's libraries and headers")
set(CMAKE_FIND_ROOT_PATH ${BOBBIN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the target's programs through the emulator,
# which finds the target's dynamic loader and C library under the root.
find_program(BOBBIN_QEMU qemu-aarch64)
if(BOBBIN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOBBIN_QEMU} -L ${BOBBIN_TARGET_ROOT})
endif()
