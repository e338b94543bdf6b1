#include "random_source.h"

#include "streams/tick.h"

namespace {

void seedBlock(std::uint32_t* block, std::uint32_t seed) {
    block[0] = seed;
    for (std::uint32_t i = 1; i < mt19937::blockSize; ++i)
        block[i] = 1812433253u * (block[i - 1] ^ (block[i - 1] >> 30)) + i;
}

std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

std::uint32_t nextOutput(RandomSource& random) {
    if (random.blockIndex >= RandomSource::usedUp || random.seedWord != random.rememberedSeed) {
        if (random.blockIndex == RandomSource::neverSeeded) {
            seedBlock(random.block, random.seedWord);
            random.seedWord = ~random.seedWord;
            random.rememberedSeed = random.seedWord;
        }
        random.regenerate(random.block);
        random.blockIndex = 0;
    }
    return temper(random.block[random.blockIndex++]);
}

}  // namespace

RandomSource::RandomSource() : RandomSource(millisecondTick, mt19937::bestKernel().regenerate) {}

RandomSource::RandomSource(TickCounter tickCounter, mt19937::RegenerateFn regenerateFn)
    : tick(tickCounter), regenerate(regenerateFn) {}

RandomSource& processRandomSource() {
    static RandomSource random;
    return random;
}

void reseedFromClock(RandomSource& random) { random.seedWord = random.tick(); }

std::int32_t randomBelow(RandomSource& random, std::int32_t n) {
    const std::uint64_t product = static_cast<std::uint64_t>(nextOutput(random)) * static_cast<std::uint32_t>(n);
    return static_cast<std::int32_t>(product >> 32);
}
