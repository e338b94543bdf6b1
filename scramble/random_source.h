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

void reseedFromClock(RandomSource& random);
// floor(u * n / 2^32) for the next output u: 0 to n - 1, and 0 for n of 0 or 1.
std::int32_t randomBelow(RandomSource& random, std::int32_t n);
