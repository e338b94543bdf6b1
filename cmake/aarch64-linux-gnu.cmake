# Cross-compiling for 64-bit ARM (arm64), tests under qemu-aarch64.
set(SLOVO_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
