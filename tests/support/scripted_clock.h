// The clock that tests script: the listed ticks in turn, the first of them
// the first tick; then ordinary ticks (the read count, never the complement
// of the first tick), except for the readings that a rule turns into the
// first tick's complement. No test framework behind it: the fuzz targets
// share it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "scramble/mt_kernel.h"
#include "scramble/random_source.h"

namespace test_support {

struct ScriptedClock {
    std::vector<std::uint32_t> ticks;
    // Which readings after the listed ones (counted from 0, the first
    // reading) give the complement; none when empty.
    std::function<bool(std::uint64_t read)> readsComplement;
    std::uint64_t reads = 0;

    std::uint32_t next() {
        const std::uint64_t read = reads++;
        if (read < ticks.size()) return ticks[read];
        const std::uint32_t firstTick = ticks.empty() ? 0 : ticks[0];
        if (readsComplement && readsComplement(read)) return ~firstTick;
        auto tick = static_cast<std::uint32_t>(read);
        return !ticks.empty() && tick == ~firstTick ? tick + 1 : tick;
    }
};

// The one clock: a random source takes a plain function.
inline ScriptedClock scriptedClock;
inline std::uint32_t scriptedTick() { return scriptedClock.next(); }

// A random source whose draws read these ticks first, on the portable
// kernel unless another is given, and with no worker thread unless a plan
// for one is given.
inline RandomSource sourceWithTicks(std::vector<std::uint32_t> ticks,
                                    mt19937::RegenerateFn regenerate = mt19937::regeneratePortable,
                                    AheadPlan plan = noWorker) {
    scriptedClock = {std::move(ticks), {}, 0};
    return RandomSource(scriptedTick, regenerate, plan);
}
inline RandomSource sourceWithFirstTick(std::uint32_t firstTick) { return sourceWithTicks({firstTick}); }

}  // namespace test_support
