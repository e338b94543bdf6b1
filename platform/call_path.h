// The fatal report's code locations, shared by the platform layers: only how
// the stack is captured and where the program lies differ between systems.
#pragma once

#include <cstdint>

namespace platform {

// Where the program lies in memory: the address that code offsets count
// from, and the range that its code and data take.
struct ProgramImage {
    std::uintptr_t base = 0;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// Each system's own.
ProgramImage programImage();
// The return addresses on the stack, innermost first; gives their number.
int captureStack(void** frames, int maxCount);

}  // namespace platform
