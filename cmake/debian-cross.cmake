# Cross-compiling for another Linux machine with Debian's cross compiler for
# it (g++-TRIPLE); every program built for the target, the tests among them,
# runs under qemu-user with the target's own libraries. The toolchain file
# of a machine sets SLOVO_CROSS_PROCESSOR and includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SLOVO_CROSS_PROCESSOR})
set(triple ${SLOVO_CROSS_PROCESSOR}-linux-gnu)

set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${SLOVO_CROSS_PROCESSOR} -L /usr/${triple})
