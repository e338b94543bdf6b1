#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "scramble/kernels/fastest_choice.h"
#include "scramble/mt_kernel.h"
#include "scramble/random_source.h"
#include "every_choice.h"
#include "scripted_clock.h"
#include "worked_example.h"

namespace {

using Block = std::array<std::uint32_t, mt19937::blockSize>;

// The standard initialisation from one 32-bit value, written out here so that
// the kernels are checked against something they do not share.
Block seeded(std::uint32_t seed) {
    Block block{};
    block[0] = seed;
    for (std::uint32_t i = 1; i < block.size(); ++i) block[i] = 1812433253u * (block[i - 1] ^ (block[i - 1] >> 30)) + i;
    return block;
}

std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

class KernelTest : public test_support::EveryChoice<mt19937::Kernel, mt19937::allKernels> {
protected:
    static const mt19937::Kernel& kernel() { return choice(); }
};

// A whole block per regeneration is the full outputs of the standard
// generator, so every word of every lane and both wrap-around points count;
// the first word of each block is a draw of the random source, output 624 k,
// as the worked example lists them.
TEST_P(KernelTest, GivesTheStandardGeneratorsOutputs) {
    namespace example = test_support::worked_example;
    std::mt19937 reference(example::firstTick);
    Block block = seeded(example::firstTick);
    for (std::size_t regeneration = 0; regeneration < 40; ++regeneration) {
        kernel().regenerate(block.data());
        if (regeneration < std::size(example::firstOutputs)) {
            EXPECT_EQ(temper(block[0]), example::firstOutputs[regeneration]);
        }
        for (std::size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ(temper(block[i]), reference()) << "regeneration " << regeneration << ", word " << i;
    }
}

// The recurrence in one pass over the block, as its authors publish it.
void regenerateReference(Block& block) {
    constexpr std::size_t n = mt19937::blockSize;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t y = (block[i] & 0x80000000u) | (block[(i + 1) % n] & 0x7FFFFFFFu);
        block[i] = block[(i + 397) % n] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
    }
}

TEST_P(KernelTest, AgreesWithTheRecurrenceFromManySeeds) {
    for (std::uint32_t seed : {0u, 1u, 5489u, 0x80000000u, 0xFFFFFFFFu, 0x9908B0DFu, 123456789u}) {
        Block reference = seeded(seed);
        Block tested = reference;
        for (int regeneration = 0; regeneration < 2000; ++regeneration) {
            regenerateReference(reference);
            kernel().regenerate(tested.data());
            ASSERT_EQ(tested, reference) << "seed " << seed << ", regeneration " << regeneration;
        }
    }
}

TEST_P(KernelTest, DrivesTheRandomSource) {
    RandomSource random = test_support::sourceWithTicks({5489}, kernel().regenerate);
    std::mt19937 reference(5489u);
    constexpr std::int32_t n = std::numeric_limits<std::int32_t>::max();
    for (int draw = 0; draw < 100; ++draw) {
        const std::uint64_t output = reference();
        reference.discard(mt19937::blockSize - 1);
        reseedFromClock(random);
        ASSERT_EQ(randomBelow(random, n), static_cast<std::int32_t>((output * n) >> 32)) << "draw " << draw;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelTest, testing::ValuesIn(KernelTest::indices()), KernelTest::nameOf);

// Kernels are listed slowest first: the one chosen is the last that runs
// here, and the portable one, first, when no other does.
struct Candidate {
    const char* name;
    bool (*supported)();
};
bool runs() { return true; }
bool doesNotRun() { return false; }

TEST(KernelChoice, IsTheLastThatRuns) {
    const Candidate onlyTheFirstRuns[] = {{"portable", runs}, {"wide", doesNotRun}, {"wider", doesNotRun}};
    const Candidate allRun[] = {{"portable", runs}, {"wide", runs}, {"wider", runs}};
    const Candidate theWidestLacksAPart[] = {{"portable", runs}, {"wide", runs}, {"wider", doesNotRun}};
    const Candidate aGapBelowTheWidest[] = {{"portable", runs}, {"wide", doesNotRun}, {"wider", runs}};
    EXPECT_STREQ(fastestSupported<Candidate>(onlyTheFirstRuns).name, "portable");
    EXPECT_STREQ(fastestSupported<Candidate>(allRun).name, "wider");
    EXPECT_STREQ(fastestSupported<Candidate>(theWidestLacksAPart).name, "wide");
    EXPECT_STREQ(fastestSupported<Candidate>(aGapBelowTheWidest).name, "wider");
    EXPECT_TRUE(mt19937::bestKernel().supported());
}

}  // namespace
