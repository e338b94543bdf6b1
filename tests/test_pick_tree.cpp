// The long-word picks against an order-statistics reference of their own, on counts that fill a node or
// a level exactly, that spill into one more, and that need the upper levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scramble/pick_tree.h"

namespace {

// A Fenwick tree over the letters left, searched by halving steps: a
// structure the pickers do not share.
std::vector<std::uint32_t> referencePicks(const std::vector<std::uint32_t>& ranks, std::size_t count) {
    std::vector<std::uint32_t> tree(count + 1, 0);
    for (std::size_t i = 1; i <= count; ++i) {
        tree[i] += 1;
        if (const std::size_t parent = i + (i & (0 - i)); parent <= count) tree[parent] += tree[i];
    }
    std::size_t top = 1;
    while (top * 2 <= count) top *= 2;
    std::vector<std::uint32_t> positions;
    positions.reserve(ranks.size());
    for (const std::uint32_t rank : ranks) {
        std::size_t at = 0;
        std::uint32_t left = rank;
        for (std::size_t step = top; step != 0; step /= 2)
            if (at + step <= count && tree[at + step] <= left) left -= tree[at += step];
        positions.push_back(static_cast<std::uint32_t>(at));
        for (std::size_t i = at + 1; i <= count; i += i & (0 - i)) tree[i] -= 1;
    }
    return positions;
}

// The picker moves letters by position alone, so the positions come out one
// byte at a time, each byte picked on its own tree with the same ranks.
// The picks may stop before the tree runs out, so a few picks can test a
// tree of many letters.
std::vector<std::uint32_t> pickedPositions(const std::vector<std::uint32_t>& ranks, std::size_t count) {
    const std::size_t picks = ranks.size();
    std::vector<std::uint32_t> positions(picks, 0);
    std::vector<std::uint64_t> memory;
    std::vector<unsigned char> letters(count), out(picks);
    for (unsigned shift = 0; shift == 0 || (count - 1) >> shift != 0; shift += 8) {
        for (std::size_t i = 0; i < count; ++i) letters[i] = static_cast<unsigned char>(i >> shift);
        pick_tree::Tree tree = pick_tree::build(count, memory);
        pick_tree::pick(letters.data(), ranks.data(), picks, out.data(), tree);
        for (std::size_t i = 0; i < picks; ++i) positions[i] |= std::uint32_t{out[i]} << shift;
    }
    return positions;
}

enum class Ranks { first, last, middle, random };

// Ranks for `picks` picks from `count` letters (all of them by default).
std::vector<std::uint32_t> ranksOf(Ranks kind, std::size_t count, std::size_t picks = 0) {
    std::mt19937 random(static_cast<std::uint32_t>(count));
    std::vector<std::uint32_t> ranks(picks == 0 ? count : picks);
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        const auto left = static_cast<std::uint32_t>(count - i);
        switch (kind) {
        case Ranks::first: ranks[i] = 0; break;
        case Ranks::last: ranks[i] = left - 1; break;
        case Ranks::middle: ranks[i] = left / 2; break;
        case Ranks::random: ranks[i] = static_cast<std::uint32_t>(std::uint64_t{random()} * left >> 32); break;
        }
    }
    return ranks;
}

TEST(PickTree, AgreesWithTheReference) {
    // 2048 letters fill one lower node, 65536 one upper narrow node, and
    // 2^20 one wide node; one letter more spills into a level above.
    for (const std::size_t count : {257, 1000, 2047, 2048, 2049, 4097, 65535, 65536, 65537, 200000}) {
        for (const Ranks kind : {Ranks::first, Ranks::last, Ranks::middle, Ranks::random}) {
            SCOPED_TRACE(testing::Message() << count << " letters, ranks of kind " << static_cast<int>(kind));
            const std::vector<std::uint32_t> ranks = ranksOf(kind, count);
            ASSERT_EQ(pickedPositions(ranks, count), referencePicks(ranks, count));
        }
    }
}

TEST(PickTree, WalksTwoWideLevels) {
    const std::size_t count = (std::size_t{1} << 20) + 3;
    const std::vector<std::uint32_t> ranks = ranksOf(Ranks::random, count);
    EXPECT_EQ(pickedPositions(ranks, count), referencePicks(ranks, count));
}

// Past 2^24 letters a third wide level, and the root's lanes in the millions.
TEST(PickTree, WalksThreeWideLevels) {
    const std::size_t count = (std::size_t{1} << 24) + 5;
    for (const Ranks kind : {Ranks::last, Ranks::random}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::vector<std::uint32_t> ranks = ranksOf(kind, count, 3000);
        EXPECT_EQ(pickedPositions(ranks, count), referencePicks(ranks, count));
    }
}

}  // namespace
