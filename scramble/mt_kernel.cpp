/*
 * Regenerates the MT19937 block in portable code, fills it from a seed, and lists the portable and
 * vector kernels in one table, from which the run-time choice is made.
 */
#include "mt_kernel.h"

#include "kernels/arm_kernels.h"
#include "kernels/cpu_features.h"
#include "kernels/fastest_choice.h"
#include "kernels/x86_kernels.h"

namespace mt19937 {

void regeneratePortable(std::uint32_t* block) {
    int i = 0;
    for (; i < blockSize - shift; ++i) block[i] = twist(block[i], block[i + 1], block[i + shift]);
    // From i = 227 on, word i + 397 wraps around to word i - 227, which the loop above has already
    // renewed, as the recurrence asks.
    for (; i < blockSize - 1; ++i) block[i] = twist(block[i], block[i + 1], block[i + shift - blockSize]);
    block[blockSize - 1] = twist(block[blockSize - 1], block[0], block[shift - 1]);
}

void seedBlock(std::uint32_t* block, std::uint32_t seed) {
    block[0] = seed;
    // The product and sum wrap modulo 2^32, which the standard seeding relies on.
    for (std::uint32_t i = 1; i < blockSize; ++i) block[i] = 1812433253u * (block[i - 1] ^ (block[i - 1] >> 30)) + i;
}

namespace {

// Slowest first.
constexpr Kernel kernels[] = {
    {"portable", regeneratePortable, alwaysSupported},
#ifdef SLOVO_X86_KERNELS
    {"sse2", regenerateSse2, cpu::runsSse2},           {"avx2", regenerateAvx2, cpu::runsAvx2},
    {"avx512", regenerateAvx512, cpu::runsAvx512},
#endif
#ifdef SLOVO_NEON_KERNELS
    {"neon", regenerateNeon, alwaysSupported},
#endif
};

}  // namespace

std::span<const Kernel> allKernels() { return kernels; }

const Kernel& bestKernel() { return fastestSupported<Kernel>(kernels); }

}  // namespace mt19937
