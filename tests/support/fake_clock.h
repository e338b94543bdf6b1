// A tick counter that tests script: the first tick given, then ordinary ticks
// (the read count, never the complement of the first tick).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scramble/random_source.h"

namespace test_support {

struct FakeClock {
    std::uint32_t firstTick = 0;
    std::size_t reads = 0;
};

inline FakeClock fakeClock;

inline std::uint32_t fakeTick() {
    const std::size_t read = fakeClock.reads++;
    if (read == 0) return fakeClock.firstTick;
    auto tick = static_cast<std::uint32_t>(read);
    if (tick == ~fakeClock.firstTick) ++tick;
    return tick;
}

// A random source on the portable kernel whose first draw reads `firstTick`.
inline RandomSource sourceWithFirstTick(std::uint32_t firstTick) {
    fakeClock = {firstTick, 0};
    return RandomSource(fakeTick, mt19937::regeneratePortable);
}

}  // namespace test_support
