# Cross-compiling for 32-bit ARM with hardware floating point (Debian's
# armhf), tests under qemu-arm.
set(SLOVO_CROSS_PROCESSOR arm)
set(SLOVO_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
