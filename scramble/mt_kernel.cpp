#include "mt_kernel.h"

namespace mt19937 {

void regeneratePortable(std::uint32_t* block) {
    int i = 0;
    for (; i < blockSize - shift; ++i) block[i] = twist(block[i], block[i + 1], block[i + shift]);
    for (; i < blockSize - 1; ++i)
        block[i] = twist(block[i], block[i + 1], block[i + shift - blockSize]);
    block[blockSize - 1] = twist(block[blockSize - 1], block[0], block[shift - 1]);
}

namespace {

bool always() { return true; }

constexpr Kernel kernels[] = {
    {"portable", regeneratePortable, always},
};

}  // namespace

std::span<const Kernel> allKernels() { return kernels; }

const Kernel& bestKernel() {
    const Kernel* best = &kernels[0];
    for (const Kernel& kernel : kernels)
        if (kernel.supported()) best = &kernel;
    return *best;
}

}  // namespace mt19937
