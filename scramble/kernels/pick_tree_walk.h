// The tree walk that the vector pickers share, written over the operations
// of one instruction set. A picker's file defines SLOVO_WALK_TARGET, the
// instruction sets its operations are built for, and then includes this
// file: the walk is built for the same sets, or it could not take the
// operations inline. Hence no include guard, and nothing here is visible
// outside that file.
//
// The operations, all static:
//   Ops::Wide and Ops::Narrow, for nodes of 32-bit and of 16-bit lanes:
//     Node                  a node held in registers
//     load(lanes), store(lanes, node)
//     behind(node, rank)    the lanes above the rank, those behind its child
//     count(behind)         how many they are
//     lowered(node, behind) the node with one letter less in each of them
//   Ops::Wide also:
//     smallestDifference(rank, node)  the least of rank minus lane, wrapping
//   Ops::takeBit(bits, rank)  the position of the bit of that rank among
//                             those set, which it clears
#ifndef SLOVO_WALK_TARGET
#error "define SLOVO_WALK_TARGET before including pick_tree_walk.h"
#endif

#include <cstddef>
#include <cstdint>

#include "scramble/pick_tree.h"

namespace pick_tree {

// Each including file has its own copy, as it is built for its own sets.
namespace {  // NOLINT(cert-dcl59-cpp)

#define WALK __attribute__((target(SLOVO_WALK_TARGET), always_inline)) inline

// One step down: the child of `node` that holds the letter of `rank`, which
// becomes the rank within that child; the letter leaves the node. The
// child's lane is read from memory before the store: a vector register would
// take longer to give it up.
template <class Level, class Lane, int fanout>
WALK std::size_t stepDown(Lane* levelNodes, std::size_t node, std::uint32_t& rank) {
    Lane* lanes = levelNodes + node * fanout;
    const auto before = Level::load(lanes);
    const auto behind = Level::behind(before, rank);
    const unsigned child = fanout - 1 - Level::count(behind);
    rank -= lanes[child];
    Level::store(lanes, Level::lowered(before, behind));
    return node * fanout + child;
}

// From a child of the root down to the word of bits that holds the letter.
template <class Ops>
WALK std::size_t stepDownToBits(std::size_t node, std::uint32_t& rank, Tree& tree) {
    for (int level = tree.wideDepth - 2; level >= 0; --level)
        node = stepDown<typename Ops::Wide, std::uint32_t, wideFanout>(tree.wide[level], node, rank);
    node = stepDown<typename Ops::Narrow, std::uint16_t, narrowFanout>(tree.narrow[1], node, rank);
    return stepDown<typename Ops::Narrow, std::uint16_t, narrowFanout>(tree.narrow[0], node, rank);
}

template <class Ops>
WALK unsigned char takeLetter(const unsigned char* letters, std::size_t word, std::uint32_t rank, Tree& tree) {
    return letters[word * wordBits + Ops::takeBit(tree.present[word], rank)];
}

template <class Ops>
WALK void walk(const unsigned char* letters, const std::uint32_t* ranks, std::size_t count, unsigned char* out,
               Tree& tree) {
    if (tree.wideDepth == 0) {
        for (std::size_t pick = 0; pick < count; ++pick) {
            std::uint32_t rank = ranks[pick];
            std::size_t node = stepDown<typename Ops::Narrow, std::uint16_t, narrowFanout>(tree.narrow[1], 0, rank);
            node = stepDown<typename Ops::Narrow, std::uint16_t, narrowFanout>(tree.narrow[0], node, rank);
            out[pick] = takeLetter<Ops>(letters, node, rank, tree);
        }
        return;
    }
    // Every pick passes the root, so it stays in registers: through memory,
    // each pick would wait for the store of the one before. Its lane for the
    // child is the smallest rank minus lane, as those above the rank wrap.
    using Wide = typename Ops::Wide;
    std::uint32_t* rootLanes = tree.wide[tree.wideDepth - 1];
    typename Wide::Node root = Wide::load(rootLanes);
    for (std::size_t pick = 0; pick < count; ++pick) {
        const std::uint32_t rank = ranks[pick];
        const auto behind = Wide::behind(root, rank);
        std::uint32_t rankInChild = Wide::smallestDifference(rank, root);
        root = Wide::lowered(root, behind);
        const std::size_t child = wideFanout - 1 - Wide::count(behind);
        const std::size_t node = stepDownToBits<Ops>(child, rankInChild, tree);
        out[pick] = takeLetter<Ops>(letters, node, rankInChild, tree);
    }
    Wide::store(rootLanes, root);
}

#undef WALK

}  // namespace

}  // namespace pick_tree
