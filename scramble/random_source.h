// The process's random source: MT19937 whose seed word is read from the
// millisecond tick counter before every draw. The first draw seeds the
// generator; every draw whose tick differs from the remembered (complemented)
// seed regenerates the whole block and hands out its first word.
#pragma once

#include <cstdint>

#include "mt_kernel.h"

using TickCounter = std::uint32_t (*)();

struct RandomSource {
    alignas(64) std::uint32_t block[mt19937::blockSize] = {};
    std::int32_t blockIndex = neverSeeded;  // next word to hand out
    std::uint32_t seedWord = 0;
    std::uint32_t rememberedSeed = 0;
    TickCounter tick;
    mt19937::RegenerateFn regenerate;

    static constexpr std::int32_t usedUp = mt19937::blockSize;
    static constexpr std::int32_t neverSeeded = mt19937::blockSize + 1;

    // Reads the system's tick counter and uses the fastest kernel.
    RandomSource();
    RandomSource(TickCounter tickCounter, mt19937::RegenerateFn regenerateFn);
};

// The one random source of the process.
RandomSource& processRandomSource();

// The draw is inline: apart from the regeneration it is a few instructions,
// and the shuffle makes one for every two bytes of a text.
inline void reseedFromClock(RandomSource& random) { random.seedWord = random.tick(); }

namespace random_detail {
// The first draw's seeding, kept out of the inline path.
void seed(RandomSource& random);

inline std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

inline std::uint32_t nextOutput(RandomSource& random) {
    if (random.blockIndex >= RandomSource::usedUp || random.seedWord != random.rememberedSeed) {
        if (random.blockIndex == RandomSource::neverSeeded) [[unlikely]]
            seed(random);
        random.regenerate(random.block);
        random.blockIndex = 0;
    }
    return temper(random.block[random.blockIndex++]);
}
}  // namespace random_detail

// floor(u * n / 2^32) for the next output u: 0 to n - 1, and 0 for n of 0 or 1.
inline std::int32_t randomBelow(RandomSource& random, std::int32_t n) {
    const std::uint64_t product =
        static_cast<std::uint64_t>(random_detail::nextOutput(random)) * static_cast<std::uint32_t>(n);
    return static_cast<std::int32_t>(product >> 32);
}
