// The random source: MT19937 whose seed word is read from the millisecond
// tick counter before every draw. The first draw seeds the
// generator; every draw whose tick differs from the remembered (complemented)
// seed regenerates the whole block and hands out its first word.
//
// Once a run has drawn enough for it to pay, a second thread makes those
// regenerations ahead (ahead_worker.h); what every draw takes stays the same.
#pragma once

#include <cassert>
#include <cstdint>

#include "ahead_worker.h"
#include "mt_kernel.h"

using TickCounter = std::uint32_t (*)();
// How many processors besides the caller's the process may run on.
using OtherProcessors = int (*)();

// When a worker thread takes over the regenerations: after this many made
// on the main thread, if `otherProcessors` (when given) finds a processor
// for it, and `start` gives one.
struct AheadPlan {
    std::uint64_t after;
    ahead_worker::StartFn start;
    OtherProcessors otherProcessors = nullptr;
};

// Regenerations on the main thread before a worker is asked for: about 2 MB
// of Russian text. Below that a worker saved no time, as its start and the
// batches it makes past a run's end cost as much as it overlaps (see README).
constexpr std::uint64_t regenerationsBeforeWorker = std::uint64_t{1} << 20;
// Every regeneration on the main thread.
constexpr AheadPlan noWorker{UINT64_MAX, nullptr};

struct RandomSource {
    alignas(64) std::uint32_t block[mt19937::blockSize] = {};
    std::int32_t blockIndex = neverSeeded;  // next word to hand out
    std::uint32_t seedWord = 0;
    std::uint32_t rememberedSeed = 0;
    TickCounter tick;
    mt19937::RegenerateFn regenerate;
    AheadPlan plan;
    std::uint64_t untilWorker;  // regenerations on this thread before the plan's worker is asked for
    // While a worker runs, the block here is the one it started from or took
    // back, and `blockIndex` stays 1: each word handed over stands for a
    // regeneration and the taking of its first word.
    ahead_worker::Cursor ahead;

    static constexpr std::int32_t usedUp = mt19937::blockSize;
    static constexpr std::int32_t neverSeeded = mt19937::blockSize + 1;

    RandomSource(TickCounter tickCounter, mt19937::RegenerateFn regenerateFn, AheadPlan aheadPlan = noWorker);
};

// The program's random source, on the system's clock, with the fastest
// kernel, and a worker once it pays: after regenerationsBeforeWorker, when
// `otherProcessors` finds one for it. On one processor, or within a quota of
// less than two, the two threads could only take turns.
RandomSource programRandomSource(TickCounter systemClock, OtherProcessors otherProcessors);

inline void reseedFromClock(RandomSource& random) { random.seedWord = random.tick(); }

namespace random_detail {
// The first draw's seeding, kept out of the inline path.
void seed(RandomSource& random);
// A regenerated block's first word when no batch is in hand: made here (the
// worker started after it, once its time has come), or from the worker's
// next batch.
std::uint32_t firstWordOfNextBatchOrHere(RandomSource& random);
// The rest of the block is needed: it is made here from now on.
void takeBackFromWorker(RandomSource& random);

inline std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// The tempered first word of a freshly regenerated block, wherever the
// regeneration was made.
inline std::uint32_t freshFirstWord(RandomSource& random) {
    // Each word the worker hands over stands for a regeneration here and the
    // taking of word 0, which leaves blockIndex at 1.
    assert(!random.ahead.worker || random.blockIndex == 1);
    if (random.ahead.next != random.ahead.end) [[likely]]
        return *random.ahead.next++;
    return firstWordOfNextBatchOrHere(random);
}

inline std::uint32_t nextOutput(RandomSource& random) {
    if (random.blockIndex >= RandomSource::usedUp || random.seedWord != random.rememberedSeed) {
        if (random.blockIndex == RandomSource::neverSeeded) [[unlikely]]
            seed(random);
        return freshFirstWord(random);
    }
    // The next word of the block: the block itself is needed.
    if (random.ahead.worker) [[unlikely]]
        takeBackFromWorker(random);
    return temper(random.block[random.blockIndex++]);
}

}  // namespace random_detail

// One draw: floor(u * n / 2^32) for the next output u, 0 to n - 1, and 0 for
// n of 0 or 1. Inline, with nextOutput: apart from the regeneration it is a
// few instructions, and the shuffle makes one for every two bytes of a text.
inline std::int32_t randomBelow(RandomSource& random, std::int32_t n) {
    const std::uint64_t product =
        static_cast<std::uint64_t>(random_detail::nextOutput(random)) * static_cast<std::uint32_t>(n);
    return static_cast<std::int32_t>(product >> 32);
}
