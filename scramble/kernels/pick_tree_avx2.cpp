// The tree walk with a node as two 256-bit vectors. AVX2 compares only
// signed lanes, so both sides are offset by the sign bit first; a lane that
// compares greater comes out as all ones, which is the -1 it takes on. Some
// processors with AVX2 run the BMI2 deposit slowly, so the bit is found by
// counting.
#include "x86_kernels.h"

#ifdef SLOVO_X86_KERNELS

#include <immintrin.h>

#include "cpu_features.h"
#include "select_bit.h"

#define SLOVO_WALK_TARGET SLOVO_AVX2
#define AVX2 __attribute__((target(SLOVO_WALK_TARGET), always_inline)) inline

namespace pick_tree {

namespace {

// A node as two vectors, whatever its lanes.
struct TwoHalves {
    // Lanes keep their order across the pair: low holds the first half of the node's lanes, high
    // the second.
    struct Node {
        __m256i low;
        __m256i high;
    };

    // Uses aligned loads, so the lanes of each node must start on a 32-byte boundary or the load
    // faults; store needs the same.
    AVX2 static Node load(const void* lanes) {
        const auto* halves = static_cast<const __m256i*>(lanes);
        return {_mm256_load_si256(halves), _mm256_load_si256(halves + 1)};
    }

    AVX2 static void store(void* lanes, Node node) {
        auto* halves = static_cast<__m256i*>(lanes);
        _mm256_store_si256(halves, node.low);
        _mm256_store_si256(halves + 1, node.high);
    }
};

struct Avx2 {
    struct Wide : TwoHalves {
        // Strictly greater, so a lane equal to the rank is not behind: with rank 5, a lane of 5
        // stays and a lane of 6 is marked.
        AVX2 static Node behind(Node node, std::uint32_t rank) {
            const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
            const __m256i limit = _mm256_set1_epi32(static_cast<int>(rank ^ 0x80000000u));
            return {_mm256_cmpgt_epi32(_mm256_xor_si256(node.low, sign), limit),
                    _mm256_cmpgt_epi32(_mm256_xor_si256(node.high, sign), limit)};
        }

        AVX2 static unsigned count(Node behind) {
            // One mask bit per 32-bit lane, eight from each half.
            const auto bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(behind.low))) |
                              static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(behind.high))) << 8;
            return static_cast<unsigned>(__builtin_popcount(bits));
        }

        AVX2 static Node lowered(Node node, Node behind) {
            return {_mm256_add_epi32(node.low, behind.low), _mm256_add_epi32(node.high, behind.high)};
        }

        // A lane above the rank wraps to a huge difference, so the unsigned minimum comes from the
        // greatest lane not above it. With rank 7 and lanes 0, 3 and 9 the differences are 7, 4
        // and 0xFFFFFFFE, which gives 4, the rank within the child.
        AVX2 static std::uint32_t smallestDifference(std::uint32_t rank, Node node) {
            const __m256i rankLanes = _mm256_set1_epi32(static_cast<int>(rank));
            __m256i lanes =
                _mm256_min_epu32(_mm256_sub_epi32(rankLanes, node.low), _mm256_sub_epi32(rankLanes, node.high));
            // Each fold halves the candidates: first the 128-bit halves, then the 64-bit pairs,
            // then neighbouring lanes, until lane 0 holds the minimum of all sixteen.
            lanes = _mm256_min_epu32(lanes, _mm256_permute2x128_si256(lanes, lanes, 1));
            lanes = _mm256_min_epu32(lanes, _mm256_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
            lanes = _mm256_min_epu32(lanes, _mm256_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
            return static_cast<std::uint32_t>(_mm256_cvtsi256_si32(lanes));
        }
    };

    struct Narrow : TwoHalves {
        AVX2 static Node behind(Node node, std::uint32_t rank) {
            const __m256i sign = _mm256_set1_epi16(static_cast<short>(0x8000));
            // Only the low 16 bits of the rank survive here, so a rank at this level must be below
            // 65536.
            const __m256i limit = _mm256_set1_epi16(static_cast<short>(rank ^ 0x8000u));
            return {_mm256_cmpgt_epi16(_mm256_xor_si256(node.low, sign), limit),
                    _mm256_cmpgt_epi16(_mm256_xor_si256(node.high, sign), limit)};
        }

        // Two mask bits per lane.
        AVX2 static unsigned count(Node behind) {
            // The mask is a signed int; without the cast to 32 unsigned bits, a set top bit in the
            // low half would extend over the high half's bits.
            const std::uint64_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(behind.low)) |
                                       std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(behind.high))}
                                           << 32;
            return static_cast<unsigned>(__builtin_popcountll(bits)) / 2;
        }

        AVX2 static Node lowered(Node node, Node behind) {
            return {_mm256_add_epi16(node.low, behind.low), _mm256_add_epi16(node.high, behind.high)};
        }
    };

    // The rank must be below the number of set bits. With bits 10110 and rank 1 it returns
    // position 2 and leaves 10010.
    AVX2 static unsigned takeBit(std::uint64_t& bits, std::uint32_t rank) {
        const unsigned bit = selectBitByCounting(bits, rank);
        bits &= ~(std::uint64_t{1} << bit);
        return bit;
    }
};

}  // namespace

}  // namespace pick_tree

#include "pick_tree_walk.h"

namespace pick_tree {

__attribute__((target(SLOVO_WALK_TARGET))) void pickAvx2(const unsigned char* letters, const std::uint32_t* ranks,
                                                         std::size_t count, unsigned char* out, Tree& tree) {
    // Each pick removes its letter from the tree, so a rank counts only the letters still left and
    // the picks must run in order.
    walk<Avx2>(letters, ranks, count, out, tree);
}

}  // namespace pick_tree

#undef AVX2

#endif
