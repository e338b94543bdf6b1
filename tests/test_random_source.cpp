// The random source against std::mt19937: which outputs the draws take, the
// complement rule, and draws with n of 0 and 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scramble/random_source.h"
#include "scripted_clock.h"
#include "worked_example.h"

using test_support::scriptedClock;
using test_support::sourceWithTicks;

namespace {

// The largest bound keeps nearly all the bits of an output visible in the draw: n = 2 would show
// just the top bit, so a draw from the wrong output could pass unnoticed.
constexpr std::int32_t widest = 0x7FFFFFFF;

// Pairs one clock reading with one draw, so entry k of a tick list decides which output draw k
// takes.
std::int32_t draw(RandomSource& random, std::int32_t n) {
    reseedFromClock(random);
    return randomBelow(random, n);
}

// What randomBelow must give for the output u.
std::int32_t below(std::uint32_t u, std::int32_t n) {
    // The product needs 64 bits, since in 32 it would wrap before the shift. The high half lies in
    // 0 to n - 1: u = 0x80000000 with n = 10 gives 5, while n of 0 or 1 gives 0 for every u.
    return static_cast<std::int32_t>((std::uint64_t{u} * static_cast<std::uint32_t>(n)) >> 32);
}

std::vector<std::uint32_t> referenceOutputs(std::uint32_t seed, std::size_t count) {
    std::mt19937 generator(seed);
    std::vector<std::uint32_t> outputs(count);
    for (std::uint32_t& output : outputs) output = static_cast<std::uint32_t>(generator());
    return outputs;
}

// The worked example's first draws, known by their values rather than by
// std::mt19937.
TEST(RandomSource, FirstDrawsGiveTheWorkedExample) {
    namespace example = test_support::worked_example;
    RandomSource random = sourceWithTicks({example::firstTick});
    for (const std::uint32_t output : example::firstOutputs) {
        reseedFromClock(random);
        EXPECT_EQ(random_detail::nextOutput(random), output);
    }
}

// Ticks in, outputs of the standard sequence from the first tick out.
struct TickSequence {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    std::vector<std::uint32_t> ticks;          // read in turn, then ordinary ticks
    // Indexes into the reference outputs, in ascending order: the last one decides how many of
    // them are generated.
    std::vector<std::uint64_t> outputs;        // the output each draw takes
    std::vector<std::int32_t> bounds{widest};  // n of the draws, in turn and again
};

void PrintTo(const TickSequence& s, std::ostream* out) { *out << s.name; }

// outputsFrom(0, 40, 624) gives 0, 624, 1248 and so on up to 24336.
std::vector<std::uint64_t> outputsFrom(std::uint64_t first, std::size_t count, std::uint64_t step) {
    std::vector<std::uint64_t> outputs(count);
    for (std::size_t k = 0; k < count; ++k) outputs[k] = first + k * step;
    return outputs;
}

// The first tick, then its complement at every later reading.
std::vector<std::uint32_t> complementsAfter(std::uint32_t firstTick, std::size_t reads) {
    std::vector<std::uint32_t> ticks(reads, ~firstTick);
    ticks[0] = firstTick;
    return ticks;
}

// Must stand above tickSequences, which copies it during start-up. The bounds 0 and 1 give 0
// whatever the output, so it is the draws after them that show whether they used one up.
const std::vector<std::int32_t> mixedBounds = {0, 1, 2, 3, 7, 100, 252, 255, 256, 65536, widest};
const std::uint32_t complement = ~5489u;

// A tick equal to the complement of the first takes the next word of the current block; another
// tick starts a new block of 624 words. So 5489, complement, complement, 7, complement takes
// outputs 0, 1, 2, then 624 and 625: the 7 moves to the next block without seeding anew.
const TickSequence tickSequences[] = {
    {"WorkedExampleTakesOutputs0And624And1248", {5489}, {0, 624, 1248}},
    // Draw k takes output 624 k of the first tick, whatever its bound.
    {"DrawKTakesOutput624KOfTick5489", {5489u}, outputsFrom(0, 40, 624), mixedBounds},
    {"DrawKTakesOutput624KOfTick0", {0u}, outputsFrom(0, 40, 624), mixedBounds},
    {"DrawKTakesOutput624KOfTickFFFFFFFF", {0xFFFFFFFFu}, outputsFrom(0, 40, 624), mixedBounds},
    {"DrawKTakesOutput624KOfTick123456789", {123456789u}, outputsFrom(0, 40, 624), mixedBounds},
    {"ClockStandingStillStillRegeneratesEveryDraw", {5489, 5489, 5489}, {0, 624, 1248}},
    {"ComplementTickHandsOutTheNextWordOfTheBlock", {5489, complement, complement, 7, complement}, {0, 1, 2, 624, 625}},
    {"ComplementTicksRunThroughTheBlockAndIntoTheNext", complementsAfter(5489, 700), outputsFrom(0, 700, 1)},
    {"DrawsBelowZeroAndOneGiveZeroAndUseAnOutput", {5489}, {0, 624, 1248}, {0, 1, widest}},
};

class TickSequences : public testing::TestWithParam<TickSequence> {};

TEST_P(TickSequences, EachDrawTakesItsOutput) {
    const TickSequence& s = GetParam();
    // One more than the last index: outputs 0, 624 and 1248 need 1249 reference values.
    const std::vector<std::uint32_t> reference = referenceOutputs(s.ticks[0], s.outputs.back() + 1);
    RandomSource random = sourceWithTicks(s.ticks);
    for (std::size_t k = 0; k < s.outputs.size(); ++k) {
        const std::int32_t n = s.bounds[k % s.bounds.size()];
        // Stops at the first mismatch, as a source that is out of step would fail the later draws
        // too.
        ASSERT_EQ(draw(random, n), below(reference[s.outputs[k]], n)) << "draw " << k << ", n " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(RandomSource, TickSequences, testing::ValuesIn(tickSequences),
                         [](const testing::TestParamInfo<TickSequence>& info) { return std::string(info.param.name); });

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
    // Set after the noise is filled in, so that both tick lists share their seed.
    scattered[0] = 4242;
    // A complement among the later ticks would take the next word instead of a new block, and the
    // sequences would rightly differ.
    for (const std::uint32_t tick : scattered) ASSERT_NE(tick, ~4242u);

    const std::vector<std::int32_t> counting = sequence({4242});
    EXPECT_EQ(sequence(standingStill), counting);
    EXPECT_EQ(sequence(scattered), counting);
    // Shows that the comparison can tell seeds apart, so the equalities above mean something.
    EXPECT_NE(sequence({4243}), counting);
}

TEST(RandomSource, OnlyReseedReadsTheClock) {
    RandomSource random = sourceWithTicks({5489});
    reseedFromClock(random);
    EXPECT_EQ(scriptedClock.reads, 1u);
    EXPECT_EQ(random.seedWord, 5489u);
    // Draws without a reseed between them, the bounds 0 and 1 included, must leave the count of
    // readings at 1.
    for (const std::int32_t n : {0, 1, 10}) randomBelow(random, n);
    EXPECT_EQ(scriptedClock.reads, 1u);
}

}  // namespace
