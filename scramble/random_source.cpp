#include "random_source.h"

#include "streams/tick.h"

namespace {

void seedBlock(std::uint32_t* block, std::uint32_t seed) {
    block[0] = seed;
    for (std::uint32_t i = 1; i < mt19937::blockSize; ++i)
        block[i] = 1812433253u * (block[i - 1] ^ (block[i - 1] >> 30)) + i;
}

}  // namespace

void random_detail::seed(RandomSource& random) {
    seedBlock(random.block, random.seedWord);
    random.seedWord = ~random.seedWord;
    random.rememberedSeed = random.seedWord;
}

RandomSource::RandomSource() : RandomSource(millisecondTick, mt19937::bestKernel().regenerate) {}

RandomSource::RandomSource(TickCounter tickCounter, mt19937::RegenerateFn regenerateFn)
    : tick(tickCounter), regenerate(regenerateFn) {}

RandomSource& processRandomSource() {
    static RandomSource random;
    return random;
}
