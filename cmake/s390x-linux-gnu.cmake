# Cross-compiling for IBM Z (s390x), a big-endian machine, tests under
# qemu-s390x.
set(SLOVO_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
