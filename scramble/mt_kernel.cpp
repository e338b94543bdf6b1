#include "mt_kernel.h"

#include "fastest_choice.h"

namespace mt19937 {

void regeneratePortable(std::uint32_t* block) {
    int i = 0;
    for (; i < blockSize - shift; ++i) block[i] = twist(block[i], block[i + 1], block[i + shift]);
    for (; i < blockSize - 1; ++i)
        block[i] = twist(block[i], block[i + 1], block[i + shift - blockSize]);
    block[blockSize - 1] = twist(block[blockSize - 1], block[0], block[shift - 1]);
}

void seedBlock(std::uint32_t* block, std::uint32_t seed) {
    block[0] = seed;
    for (std::uint32_t i = 1; i < blockSize; ++i) block[i] = 1812433253u * (block[i - 1] ^ (block[i - 1] >> 30)) + i;
}

namespace {

#ifdef SLOVO_X86_KERNELS
// The check may run before the constructors that set up the processor
// model, so it sets it up itself.
bool hasSse2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}
bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
#endif

// Slowest first.
constexpr Kernel kernels[] = {
    {"portable", regeneratePortable, alwaysSupported},
#ifdef SLOVO_X86_KERNELS
    {"sse2", regenerateSse2, hasSse2},
    {"avx2", regenerateAvx2, hasAvx2},
    {"avx512", regenerateAvx512, hasAvx512},
#endif
};

}  // namespace

std::span<const Kernel> allKernels() { return kernels; }

const Kernel& bestKernel() { return fastestSupported<Kernel>(kernels); }

}  // namespace mt19937
