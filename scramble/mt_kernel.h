// Regeneration of the whole 624-word MT19937 state block: the one expensive
// step of every draw. Several implementations give the same block; the
// widest one that the processor runs is chosen once, at run time. The
// portable one is here, the vector ones in kernels/.
#pragma once

#include <cstdint>
#include <span>

namespace mt19937 {

constexpr int blockSize = 624;
constexpr int shift = 397;
constexpr std::uint32_t matrix = 0x9908B0DFu;
constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7FFFFFFFu;

using RegenerateFn = void (*)(std::uint32_t* block);

struct Kernel {
    const char* name;
    RegenerateFn regenerate;
    bool (*supported)();
};

// Every kernel this build has, the portable one first.
std::span<const Kernel> allKernels();
// The fastest kernel that this processor can run.
const Kernel& bestKernel();

// One step of the recurrence, one word at a time.
inline std::uint32_t twist(std::uint32_t current, std::uint32_t next, std::uint32_t farWord) {
    const std::uint32_t y = (current & upperMask) | (next & lowerMask);
    return farWord ^ (y >> 1) ^ ((y & 1u) * matrix);
}

void regeneratePortable(std::uint32_t* block);

// The standard initialisation of a block from one 32-bit value.
void seedBlock(std::uint32_t* block, std::uint32_t seed);

}  // namespace mt19937
