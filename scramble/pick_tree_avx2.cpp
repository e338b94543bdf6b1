// The tree walk with a node as two 256-bit vectors. AVX2 compares only
// signed lanes, so both sides are offset by the sign bit first; a lane that
// compares greater comes out as all ones, which is the -1 it takes on. Some
// processors with AVX2 run the BMI2 deposit slowly, so the bit is found by
// counting.
#include "pick_tree.h"

#ifdef SLOVO_X86_KERNELS

#include <immintrin.h>

#include "select_bit.h"

namespace pick_tree {

namespace {

#define AVX2 __attribute__((target("avx2,popcnt"), always_inline)) inline

struct Node {
    __m256i low;
    __m256i high;
};

// These loads fault off a 32-byte boundary; the 64-byte lines that build starts nodes on keep both
// halves aligned.
AVX2 Node loadNode(const void* lanes) {
    const auto* halves = static_cast<const __m256i*>(lanes);
    return {_mm256_load_si256(halves), _mm256_load_si256(halves + 1)};
}

AVX2 void storeNode(void* lanes, Node node) {
    auto* halves = static_cast<__m256i*>(lanes);
    _mm256_store_si256(halves, node.low);
    _mm256_store_si256(halves + 1, node.high);
}

// The lanes above the rank, all ones, and how many of them there are.
AVX2 Node wideBehind(Node node, std::uint32_t rank, unsigned& count) {
    const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(rank ^ 0x80000000u));
    const Node behind = {_mm256_cmpgt_epi32(_mm256_xor_si256(node.low, sign), limit),
                         _mm256_cmpgt_epi32(_mm256_xor_si256(node.high, sign), limit)};
    const auto bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(behind.low))) |
                      static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(behind.high))) << 8;
    count = static_cast<unsigned>(__builtin_popcount(bits));
    return behind;
}

AVX2 std::size_t stepDownWide(std::uint32_t* levelNodes, std::size_t node, std::uint32_t& rank) {
    std::uint32_t* lanes = levelNodes + node * wideFanout;
    const Node before = loadNode(lanes);
    unsigned count = 0;
    const Node behind = wideBehind(before, rank, count);
    // Lanes never decrease from left to right, so those above the rank are the last ones and the
    // child is the lane just before them. Lane 0 stays 0, so count is at most 15.
    const unsigned child = wideFanout - 1 - count;
    rank -= lanes[child];
    storeNode(lanes, {_mm256_add_epi32(before.low, behind.low), _mm256_add_epi32(before.high, behind.high)});
    return node * wideFanout + child;
}

AVX2 std::size_t stepDownNarrow(std::uint16_t* levelNodes, std::size_t node, std::uint32_t& rank) {
    std::uint16_t* lanes = levelNodes + node * narrowFanout;
    const Node before = loadNode(lanes);
    const __m256i sign = _mm256_set1_epi16(static_cast<short>(0x8000));
    // A node of narrow[1] spans 32 * 32 * 64 = 65536 letters, so a rank within it is at most 65535
    // and fits a 16-bit lane.
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(rank ^ 0x8000u));
    const Node behind = {_mm256_cmpgt_epi16(_mm256_xor_si256(before.low, sign), limit),
                         _mm256_cmpgt_epi16(_mm256_xor_si256(before.high, sign), limit)};
    // Two mask bits per lane.
    const std::uint64_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(behind.low)) |
                               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(behind.high))} << 32;
    // With 5000 letters, the fresh narrow[1] lanes are 0, 2048, 4096 and 29 times 0xFFFF. Rank
    // 3000 has 30 lanes above it, so the child is 31 - 30 = 1 and the rank becomes 952.
    const auto child = static_cast<unsigned>(narrowFanout - 1 - __builtin_popcountll(bits) / 2);
    rank -= lanes[child];
    storeNode(lanes, {_mm256_add_epi16(before.low, behind.low), _mm256_add_epi16(before.high, behind.high)});
    return node * narrowFanout + child;
}

// Each step takes the minimum with a swapped copy, first of 128-bit halves, then 64-bit halves,
// then neighbours, until lane 0 holds the smallest. The comparison must be unsigned, since wrapped
// differences count as large.
AVX2 std::uint32_t smallestLane(Node node) {
    __m256i lanes = _mm256_min_epu32(node.low, node.high);
    lanes = _mm256_min_epu32(lanes, _mm256_permute2x128_si256(lanes, lanes, 1));
    lanes = _mm256_min_epu32(lanes, _mm256_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm256_min_epu32(lanes, _mm256_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm256_cvtsi256_si32(lanes));
}

// The caller has already passed the root, so this starts one level below it; with a wideDepth of 1
// the loop does not run. It returns the index of a word in present, and rank ends as the rank
// within that word.
AVX2 std::size_t stepDownToBits(std::size_t node, std::uint32_t& rank, Tree& tree) {
    for (int level = tree.wideDepth - 2; level >= 0; --level) node = stepDownWide(tree.wide[level], node, rank);
    node = stepDownNarrow(tree.narrow[1], node, rank);
    return stepDownNarrow(tree.narrow[0], node, rank);
}

// Clearing the bit keeps the word in step with the lanes lowered on the way down.
AVX2 unsigned char takeLetter(const unsigned char* letters, std::size_t word, std::uint32_t rank, Tree& tree) {
    const unsigned bit = selectBitByCounting(tree.present[word], rank);
    tree.present[word] &= ~(std::uint64_t{1} << bit);
    return letters[word * wordBits + bit];
}

#undef AVX2

}  // namespace

__attribute__((target("avx2,popcnt"))) void pickAvx2(const unsigned char* letters, const std::uint32_t* ranks,
                                                     std::size_t count, unsigned char* out, Tree& tree) {
    // Up to 65536 letters fit under one node of narrow[1], which is then the root.
    if (tree.wideDepth == 0) {
        for (std::size_t pick = 0; pick < count; ++pick) {
            std::uint32_t rank = ranks[pick];
            // The inner call runs first and lowers rank, which the outer call then sees through
            // its reference.
            const std::size_t node = stepDownNarrow(tree.narrow[0], stepDownNarrow(tree.narrow[1], 0, rank), rank);
            out[pick] = takeLetter(letters, node, rank, tree);
        }
        return;
    }
    // The root stays in registers, as in the AVX-512 walk.
    std::uint32_t* rootLanes = tree.wide[tree.wideDepth - 1];
    Node root = loadNode(rootLanes);
    for (std::size_t pick = 0; pick < count; ++pick) {
        const std::uint32_t rank = ranks[pick];
        unsigned behindCount = 0;
        const Node behind = wideBehind(root, rank, behindCount);
        const __m256i rankLanes = _mm256_set1_epi32(static_cast<int>(rank));
        // With fresh lanes 0, 65536, 131072 and rank 70000, the differences are 70000, 4464 and a
        // wrapped 4294906224, so the smallest, 4464, is the rank within child 1.
        std::uint32_t rankInChild =
            smallestLane({_mm256_sub_epi32(rankLanes, root.low), _mm256_sub_epi32(rankLanes, root.high)});
        // The differences must be taken before this: a lane at rank + 1 drops to rank, and its
        // difference of 0 would win over the child's.
        root = {_mm256_add_epi32(root.low, behind.low), _mm256_add_epi32(root.high, behind.high)};
        const std::size_t node = stepDownToBits(wideFanout - 1 - behindCount, rankInChild, tree);
        out[pick] = takeLetter(letters, node, rankInChild, tree);
    }
    // The root in memory is stale during the loop, so a later call on this tree needs this store.
    storeNode(rootLanes, root);
}

}  // namespace pick_tree

#endif
