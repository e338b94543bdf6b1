// Regeneration of the whole 624-word MT19937 state block: the one expensive
// step of every draw. Several implementations give the same block; the
// widest one that the processor runs is chosen once, at run time.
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
inline std::uint32_t twist(std::uint32_t current, std::uint32_t next, std::uint32_t far) {
    const std::uint32_t y = (current & upperMask) | (next & lowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) * matrix);
}

void regeneratePortable(std::uint32_t* block);

// The standard initialisation of a block from one 32-bit value.
void seedBlock(std::uint32_t* block, std::uint32_t seed);

// The vector kernels exist where the compiler can target x86 instruction sets
// per function; elsewhere the portable kernel is the only one.
//
// All of them regenerate the block in place and in order, as a ring: word i
// becomes twist(word i, word i + 1, word i + 397), indices modulo 624. A word
// behind i is then already new and one ahead of it still old, just as the
// recurrence asks. Taking the ring in chunks of up to 227 words keeps that
// true, as long as a chunk loads all it reads before it stores.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SLOVO_X86_KERNELS 1
void regenerateSse2(std::uint32_t* block);
void regenerateAvx2(std::uint32_t* block);
void regenerateAvx512(std::uint32_t* block);
#endif

}  // namespace mt19937
