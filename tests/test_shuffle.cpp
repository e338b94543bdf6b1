// The word shuffle: the worked example, what never moves, the number of
// draws, and the long-word path against a plain implementation of the rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "reference_encoding.h"
#include "scripted_clock.h"
#include "scramble/shuffle.h"
#include "worked_example.h"

using test_support::scriptedClock;
using test_support::scriptedTick;
using test_support::sourceWithFirstTick;

namespace {

// The random source behind `shuffler` starts afresh; its memory stays, as
// the encoder keeps it from word to word.
std::vector<unsigned char> shuffled(std::vector<unsigned char> word, std::uint32_t firstTick, WordShuffler& shuffler) {
    shuffler.random = sourceWithFirstTick(firstTick);
    shuffleWord(word.data(), word.size(), shuffler);
    return word;
}

// Where each letter of a word of `length` letters ends up, as the position it
// came from. The shuffle moves letters by position alone, so each byte of the
// positions is shuffled on its own with the same ticks and joined again.
std::vector<std::uint32_t> shuffledPositions(std::size_t length, std::uint32_t firstTick, WordShuffler& shuffler) {
    std::vector<std::uint32_t> positions(length, 0);
    for (unsigned shift = 0; shift == 0 || (length - 1) >> shift != 0; shift += 8) {
        std::vector<unsigned char> plane(length);
        for (std::size_t i = 0; i < length; ++i) plane[i] = static_cast<unsigned char>(i >> shift);
        plane = shuffled(std::move(plane), firstTick, shuffler);
        for (std::size_t i = 0; i < length; ++i) positions[i] |= std::uint32_t{plane[i]} << shift;
    }
    return positions;
}

// The reference shuffle of the positions, with the same ticks.
std::vector<std::uint32_t> ruleShuffledPositions(std::size_t length, std::uint32_t firstTick) {
    std::vector<std::uint32_t> positions(length);
    std::iota(positions.begin(), positions.end(), 0u);
    scriptedClock = {{firstTick}};
    reference::RandomSource random(scriptedTick);
    return reference::shuffleWord(std::move(positions), random);
}

TEST(Shuffle, WorkedExample) {
    namespace example = test_support::worked_example;
    RandomSource random = sourceWithFirstTick(example::firstTick);
    WordShuffler shuffler(random);
    const std::string word = test_support::cp1251(example::word);
    const std::string scrambled = test_support::cp1251(example::scrambled);
    EXPECT_EQ(shuffled({word.begin(), word.end()}, example::firstTick, shuffler),
              std::vector<unsigned char>(scrambled.begin(), scrambled.end()));
    EXPECT_EQ(scriptedClock.reads, 5u);
}

TEST(Shuffle, KeepsTheFirstAndLastTwoLettersAndDrawsNMinusTwo) {
    RandomSource random = sourceWithFirstTick(5489);
    WordShuffler shuffler(random);  // one for all words, as the encoder keeps it
    for (const std::size_t length : {1, 2, 3, 4, 5, 10, 255, 256, 257, 258, 300, 1000, 100000}) {
        SCOPED_TRACE(length);
        const std::vector<std::uint32_t> positions = shuffledPositions(length, 5489, shuffler);
        EXPECT_EQ(scriptedClock.reads, length > 2 ? length - 2 : 0) << "draws";

        std::vector<std::uint32_t> sorted = positions;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint32_t> identity(length);
        std::iota(identity.begin(), identity.end(), 0u);
        EXPECT_EQ(sorted, identity) << "not a rearrangement";

        EXPECT_EQ(positions[0], 0u);
        if (length >= 3) {
            EXPECT_EQ(positions[length - 2], length - 2);
            EXPECT_EQ(positions[length - 1], length - 1);
        }
    }
}

TEST(Shuffle, WordsOfOneAndTwoLettersDrawNothing) {
    for (const std::size_t length : {0, 1, 2}) {
        RandomSource random = sourceWithFirstTick(5489);
        WordShuffler shuffler(random);
        std::vector<unsigned char> word(length, 224);
        shuffleWord(word.data(), word.size(), shuffler);
        EXPECT_EQ(scriptedClock.reads, 0u);
        EXPECT_EQ(random.blockIndex, RandomSource::neverSeeded);
    }
}

TEST(Shuffle, FollowsTheRuleOnEitherSideOfTheLongWordPath) {
    // Up to 256 letters between the fixed ones take one path, more the other;
    // lengths around that and around the groups of the long path.
    RandomSource random = sourceWithFirstTick(5489);
    WordShuffler shuffler(random);
    for (const std::size_t length : {3,   4,   5,   6,    7,   8,   9,   10,  11,  12,  13,  100,  258, 259,
                                     260, 261, 262, 4099, 300, 322, 323, 324, 325, 387, 388, 1000, 2051}) {
        SCOPED_TRACE(length);
        const auto firstTick = static_cast<std::uint32_t>(length * 7919);
        EXPECT_EQ(shuffledPositions(length, firstTick, shuffler), ruleShuffledPositions(length, firstTick));
    }
}

}  // namespace
