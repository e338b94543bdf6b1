// The tree walk with a node as one vector: one comparison finds the child and
// its mask lowers the lanes behind it. The bit is found with a deposit.
#include "pick_tree.h"

#ifdef SLOVO_X86_KERNELS

#include <immintrin.h>

namespace pick_tree {

namespace {

#define AVX512 __attribute__((target("avx512f,avx512bw,bmi,bmi2,popcnt"), always_inline)) inline

// The lanes behind the child are the top ones; counting them gives the child.
// Its lane is read from memory before the store: a vector register would
// take longer to give it up.
AVX512 std::size_t stepDownWide(std::uint32_t* levelNodes, std::size_t node, std::uint32_t& rank) {
    std::uint32_t* lanes = levelNodes + node * wideFanout;
    const __m512i before = _mm512_load_si512(lanes);
    const __mmask16 behind = _mm512_cmpgt_epu32_mask(before, _mm512_set1_epi32(static_cast<int>(rank)));
    const auto child = static_cast<unsigned>(wideFanout - 1 - __builtin_popcount(behind));
    rank -= lanes[child];
    _mm512_store_si512(lanes, _mm512_mask_sub_epi32(before, behind, before, _mm512_set1_epi32(1)));
    return node * wideFanout + child;
}

AVX512 std::size_t stepDownNarrow(std::uint16_t* levelNodes, std::size_t node, std::uint32_t& rank) {
    std::uint16_t* lanes = levelNodes + node * narrowFanout;
    const __m512i before = _mm512_load_si512(lanes);
    const __mmask32 behind = _mm512_cmpgt_epu16_mask(before, _mm512_set1_epi16(static_cast<short>(rank)));
    const auto child = static_cast<unsigned>(narrowFanout - 1 - __builtin_popcount(behind));
    rank -= lanes[child];
    _mm512_store_si512(lanes, _mm512_mask_sub_epi16(before, behind, before, _mm512_set1_epi16(1)));
    return node * narrowFanout + child;
}

#undef AVX512

}  // namespace

__attribute__((target("avx512f,avx512bw,bmi,bmi2,popcnt"))) void pickAvx512(const unsigned char* letters,
                                                                            const std::uint32_t* ranks,
                                                                            std::size_t count, unsigned char* out,
                                                                            Tree& tree) {
    for (std::size_t pick = 0; pick < count; ++pick) {
        std::uint32_t rank = ranks[pick];
        std::size_t node = 0;
        for (int level = tree.wideDepth - 1; level >= 0; --level) node = stepDownWide(tree.wide[level], node, rank);
        node = stepDownNarrow(tree.narrow[1], node, rank);
        node = stepDownNarrow(tree.narrow[0], node, rank);
        const std::uint64_t bits = tree.present[node];
        const std::uint64_t taken = _pdep_u64(std::uint64_t{1} << rank, bits);
        tree.present[node] = bits ^ taken;
        out[pick] = letters[node * wordBits + _tzcnt_u64(taken)];
    }
}

}  // namespace pick_tree

#endif
