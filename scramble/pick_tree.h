// Picking from long words: letter after letter, the k-th of those not yet
// taken. A bit per letter says whether it is still there, and a tree of wide
// nodes over those bits finds the k-th in a few steps. Each node holds, per
// child, how many letters are left in the children before it, so comparing
// all lanes of a node with k at once finds the child, and taking a letter
// out lowers every lane behind it by one. A node is one 64-byte line: the
// two levels nearest the bits count in 16-bit lanes, 32 to a node, and the
// levels above them, whose counts outgrow that, in 32-bit lanes, 16 to a node.
// The compiler makes vector code of the loops over a node's lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pick_tree {

constexpr int wordBits = 64;
constexpr int narrowFanout = 32;
constexpr int wideFanout = 16;
// Enough for 2^31 letters: 2^25 words, 2^15 nodes on the upper narrow level.
constexpr int maxWideDepth = 4;
// Lanes with no child behind them: above every rank in their node, even
// after every letter of it has been taken. A rank minus the wide one wraps
// around to 2^31 or more, like a rank minus any lane above it.
constexpr std::uint16_t noNarrowChild = 0xFFFF;
constexpr std::uint32_t noWideChild = 0x80000000u;

struct Tree {
    std::uint64_t* present;             // one bit per letter, set while it is left
    std::uint16_t* narrow[2];           // [0] over the words, [1] over the nodes of [0]
    std::uint32_t* wide[maxWideDepth];  // [0] over the nodes of narrow[1], and so on
    int wideDepth;                      // the root is wide[wideDepth - 1], or narrow[1] if none
};

// Lays out the tree for `count` letters in `memory`, every letter present.
// Nodes start on 64-byte lines so that one of them is one vector load.
Tree build(std::size_t count, std::vector<std::uint64_t>& memory);

// Writes to `out`, for each rank in turn, the letter of that rank among those
// left, and takes it out. Each rank is below the number of letters left.
void pick(const unsigned char* letters, const std::uint32_t* ranks, std::size_t count, unsigned char* out, Tree& tree);

}  // namespace pick_tree
