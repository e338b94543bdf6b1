// The random source against std::mt19937: which outputs the draws take, the
// complement rule, and draws with n of 0 and 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scramble/random_source.h"

namespace {

constexpr std::int32_t widest = 0x7FFFFFFF;

// A tick counter that tests script: the listed ticks in turn, then ordinary
// ticks (the read count, never the complement of the first tick).
struct FakeClock {
    std::vector<std::uint32_t> ticks;
    std::size_t reads = 0;
};

FakeClock fakeClock;

std::uint32_t fakeTick() {
    const std::size_t read = fakeClock.reads++;
    if (read < fakeClock.ticks.size()) return fakeClock.ticks[read];
    auto tick = static_cast<std::uint32_t>(read);
    if (!fakeClock.ticks.empty() && tick == ~fakeClock.ticks[0]) ++tick;
    return tick;
}

RandomSource sourceWithTicks(std::vector<std::uint32_t> ticks) {
    fakeClock = {std::move(ticks), 0};
    return RandomSource(fakeTick, mt19937::regeneratePortable);
}

std::int32_t draw(RandomSource& random, std::int32_t n) {
    reseedFromClock(random);
    return randomBelow(random, n);
}

// What randomBelow must give for the output u.
std::int32_t below(std::uint32_t u, std::int32_t n) {
    return static_cast<std::int32_t>((std::uint64_t{u} * static_cast<std::uint32_t>(n)) >> 32);
}

std::vector<std::uint32_t> referenceOutputs(std::uint32_t seed, std::size_t count) {
    std::mt19937 generator(seed);
    std::vector<std::uint32_t> outputs(count);
    for (std::uint32_t& output : outputs) output = static_cast<std::uint32_t>(generator());
    return outputs;
}

TEST(RandomSource, WorkedExampleTakesOutputs0And624And1248) {
    const std::vector<std::uint32_t> reference = referenceOutputs(5489, 1249);
    ASSERT_EQ(reference[0], 3499211612u);
    ASSERT_EQ(reference[624], 4178893912u);
    ASSERT_EQ(reference[1248], 358555951u);

    RandomSource random = sourceWithTicks({5489});
    EXPECT_EQ(draw(random, widest), below(3499211612u, widest));
    EXPECT_EQ(draw(random, widest), below(4178893912u, widest));
    EXPECT_EQ(draw(random, widest), below(358555951u, widest));
}

TEST(RandomSource, DrawKTakesOutput624KOfTheFirstTick) {
    const std::int32_t bounds[] = {0, 1, 2, 3, 7, 100, 252, 255, 256, 65536, widest};
    constexpr std::size_t draws = 40;
    for (const std::uint32_t firstTick : {5489u, 0u, 0xFFFFFFFFu, 123456789u}) {
        SCOPED_TRACE(firstTick);
        const std::vector<std::uint32_t> reference = referenceOutputs(firstTick, 624 * draws);
        RandomSource random = sourceWithTicks({firstTick});
        for (std::size_t k = 0; k < draws; ++k) {
            const std::int32_t n = bounds[k % std::size(bounds)];
            ASSERT_EQ(draw(random, n), below(reference[624 * k], n)) << "draw " << k << ", n " << n;
        }
    }
}

TEST(RandomSource, ClockStandingStillStillRegeneratesEveryDraw) {
    const std::vector<std::uint32_t> reference = referenceOutputs(5489, 1249);
    RandomSource random = sourceWithTicks(std::vector<std::uint32_t>(3, 5489));
    EXPECT_EQ(draw(random, widest), below(reference[0], widest));
    EXPECT_EQ(draw(random, widest), below(reference[624], widest));
    EXPECT_EQ(draw(random, widest), below(reference[1248], widest));
}

TEST(RandomSource, ComplementTickHandsOutTheNextWordOfTheBlock) {
    const std::vector<std::uint32_t> reference = referenceOutputs(5489, 1249);
    const std::uint32_t complement = ~5489u;
    RandomSource random = sourceWithTicks({5489, complement, complement, 7, complement});
    for (const std::size_t output : {0, 1, 2, 624, 625})
        EXPECT_EQ(draw(random, widest), below(reference[output], widest)) << "output " << output;
}

TEST(RandomSource, ComplementTicksRunThroughTheBlockAndIntoTheNext) {
    constexpr std::size_t draws = 700;
    const std::vector<std::uint32_t> reference = referenceOutputs(5489, draws);
    std::vector<std::uint32_t> ticks(draws, ~5489u);
    ticks[0] = 5489;
    RandomSource random = sourceWithTicks(ticks);
    for (std::size_t output = 0; output < draws; ++output)
        ASSERT_EQ(draw(random, widest), below(reference[output], widest)) << "output " << output;
}

TEST(RandomSource, DrawsBelowZeroAndOneGiveZeroAndUseAnOutput) {
    const std::vector<std::uint32_t> reference = referenceOutputs(5489, 1249);
    RandomSource random = sourceWithTicks({5489});
    EXPECT_EQ(draw(random, 0), 0);
    EXPECT_EQ(draw(random, 1), 0);
    EXPECT_EQ(draw(random, widest), below(reference[1248], widest));
}

TEST(RandomSource, EqualFirstTicksGiveEqualSequencesWhateverTheLaterTicks) {
    constexpr std::size_t draws = 50;
    const auto sequence = [](std::vector<std::uint32_t> ticks) {
        RandomSource random = sourceWithTicks(std::move(ticks));
        std::vector<std::int32_t> values;
        for (std::size_t k = 0; k < draws; ++k) values.push_back(draw(random, widest));
        return values;
    };
    std::vector<std::uint32_t> standingStill(draws, 4242);
    std::vector<std::uint32_t> scattered(draws);
    std::mt19937 noise(1);
    for (std::uint32_t& tick : scattered) tick = static_cast<std::uint32_t>(noise());
    scattered[0] = 4242;
    for (const std::uint32_t tick : scattered) ASSERT_NE(tick, ~4242u);

    const std::vector<std::int32_t> counting = sequence({4242});
    EXPECT_EQ(sequence(standingStill), counting);
    EXPECT_EQ(sequence(scattered), counting);
    EXPECT_NE(sequence({4243}), counting);
}

TEST(RandomSource, OnlyReseedReadsTheClock) {
    RandomSource random = sourceWithTicks({5489});
    reseedFromClock(random);
    EXPECT_EQ(fakeClock.reads, 1u);
    EXPECT_EQ(random.seedWord, 5489u);
    for (const std::int32_t n : {0, 1, 10}) randomBelow(random, n);
    EXPECT_EQ(fakeClock.reads, 1u);
}

}  // namespace
