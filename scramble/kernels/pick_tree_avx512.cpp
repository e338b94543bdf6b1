// The tree walk with a node as one vector: one comparison gives the mask of
// the lanes behind the child, and the same mask lowers them. The bit is
// found with a deposit.
#include "x86_kernels.h"

#ifdef SLOVO_X86_KERNELS

#include <immintrin.h>

#include "cpu_features.h"

#define SLOVO_WALK_TARGET SLOVO_AVX512
#define AVX512 __attribute__((target(SLOVO_WALK_TARGET), always_inline)) inline

namespace pick_tree {

namespace {

// A node as one vector, whatever its lanes.
struct OneVector {
    using Node = __m512i;

    AVX512 static Node load(const void* lanes) { return _mm512_load_si512(lanes); }
    AVX512 static void store(void* lanes, Node node) { _mm512_store_si512(lanes, node); }
};

// GCC 12 builds the library's reduction on an "undefined" vector, which
// -Wmaybe-uninitialized rejects; the zero-masked shuffles with every lane on
// are the same instructions.
constexpr __mmask16 allLanes = 0xFFFF;

struct Avx512 {
    struct Wide : OneVector {
        AVX512 static __mmask16 behind(Node node, std::uint32_t rank) {
            return _mm512_cmpgt_epu32_mask(node, _mm512_set1_epi32(static_cast<int>(rank)));
        }

        AVX512 static unsigned count(__mmask16 behind) { return static_cast<unsigned>(__builtin_popcount(behind)); }

        AVX512 static Node lowered(Node node, __mmask16 behind) {
            return _mm512_mask_sub_epi32(node, behind, node, _mm512_set1_epi32(1));
        }

        AVX512 static Node fold(Node lanes, Node moved) { return _mm512_maskz_min_epu32(allLanes, lanes, moved); }

        AVX512 static std::uint32_t smallestDifference(std::uint32_t rank, Node node) {
            Node lanes = _mm512_sub_epi32(_mm512_set1_epi32(static_cast<int>(rank)), node);
            lanes = fold(lanes, _mm512_maskz_shuffle_i32x4(allLanes, lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)));
            lanes = fold(lanes, _mm512_maskz_shuffle_i32x4(allLanes, lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)));
            lanes = fold(lanes, _mm512_maskz_shuffle_epi32(allLanes, lanes, _MM_PERM_BADC));
            lanes = fold(lanes, _mm512_maskz_shuffle_epi32(allLanes, lanes, _MM_PERM_CDAB));
            return static_cast<std::uint32_t>(_mm512_cvtsi512_si32(lanes));
        }
    };

    struct Narrow : OneVector {
        AVX512 static __mmask32 behind(Node node, std::uint32_t rank) {
            return _mm512_cmpgt_epu16_mask(node, _mm512_set1_epi16(static_cast<short>(rank)));
        }

        AVX512 static unsigned count(__mmask32 behind) { return static_cast<unsigned>(__builtin_popcount(behind)); }

        AVX512 static Node lowered(Node node, __mmask32 behind) {
            return _mm512_mask_sub_epi16(node, behind, node, _mm512_set1_epi16(1));
        }
    };

    AVX512 static unsigned takeBit(std::uint64_t& bits, std::uint32_t rank) {
        const std::uint64_t taken = _pdep_u64(std::uint64_t{1} << rank, bits);
        bits ^= taken;
        return static_cast<unsigned>(_tzcnt_u64(taken));
    }
};

}  // namespace

}  // namespace pick_tree

#include "pick_tree_walk.h"

namespace pick_tree {

__attribute__((target(SLOVO_WALK_TARGET))) void pickAvx512(const unsigned char* letters, const std::uint32_t* ranks,
                                                           std::size_t count, unsigned char* out, Tree& tree) {
    walk<Avx512>(letters, ranks, count, out, tree);
}

}  // namespace pick_tree

#undef AVX512

#endif
