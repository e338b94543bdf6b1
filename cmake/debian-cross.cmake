# Cross-compiling for another Linux machine with Debian's cross compiler for
# it (g++-TRIPLE); every program built for the target, the tests among them,
# runs under qemu-user with the target's own libraries. The toolchain file
# of a machine sets SLOVO_CROSS_PROCESSOR, and SLOVO_CROSS_TRIPLE and
# SLOVO_CROSS_EMULATOR where they are not PROCESSOR-linux-gnu and
# qemu-PROCESSOR, and includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SLOVO_CROSS_PROCESSOR})
if(NOT SLOVO_CROSS_TRIPLE)
  set(SLOVO_CROSS_TRIPLE ${SLOVO_CROSS_PROCESSOR}-linux-gnu)
endif()
if(NOT SLOVO_CROSS_EMULATOR)
  set(SLOVO_CROSS_EMULATOR qemu-${SLOVO_CROSS_PROCESSOR})
endif()
set(triple ${SLOVO_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${SLOVO_CROSS_EMULATOR} -L /usr/${triple})
