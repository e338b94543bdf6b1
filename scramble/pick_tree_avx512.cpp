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

// GCC 12 builds the library's reduction on an "undefined" vector, which
// -Wmaybe-uninitialized rejects; the zero-masked shuffles with every lane on
// are the same instructions.
constexpr __mmask16 allLanes = 0xFFFF;

AVX512 __m512i fold(__m512i lanes, __m512i moved) { return _mm512_maskz_min_epu32(allLanes, lanes, moved); }

AVX512 std::uint32_t smallestLane(__m512i lanes) {
    lanes = fold(lanes, _mm512_maskz_shuffle_i32x4(allLanes, lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = fold(lanes, _mm512_maskz_shuffle_i32x4(allLanes, lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    lanes = fold(lanes, _mm512_maskz_shuffle_epi32(allLanes, lanes, _MM_PERM_BADC));
    lanes = fold(lanes, _mm512_maskz_shuffle_epi32(allLanes, lanes, _MM_PERM_CDAB));
    return static_cast<std::uint32_t>(_mm512_cvtsi512_si32(lanes));
}

AVX512 std::size_t stepDownToBits(std::size_t node, std::uint32_t& rank, Tree& tree) {
    for (int level = tree.wideDepth - 2; level >= 0; --level) node = stepDownWide(tree.wide[level], node, rank);
    node = stepDownNarrow(tree.narrow[1], node, rank);
    return stepDownNarrow(tree.narrow[0], node, rank);
}

AVX512 unsigned char takeLetter(const unsigned char* letters, std::size_t word, std::uint32_t rank, Tree& tree) {
    const std::uint64_t bits = tree.present[word];
    const std::uint64_t taken = _pdep_u64(std::uint64_t{1} << rank, bits);
    tree.present[word] = bits ^ taken;
    return letters[word * wordBits + _tzcnt_u64(taken)];
}

#undef AVX512

}  // namespace

__attribute__((target("avx512f,avx512bw,bmi,bmi2,popcnt"))) void pickAvx512(const unsigned char* letters,
                                                                            const std::uint32_t* ranks,
                                                                            std::size_t count, unsigned char* out,
                                                                            Tree& tree) {
    if (tree.wideDepth == 0) {
        for (std::size_t pick = 0; pick < count; ++pick) {
            std::uint32_t rank = ranks[pick];
            const std::size_t node = stepDownNarrow(tree.narrow[0], stepDownNarrow(tree.narrow[1], 0, rank), rank);
            out[pick] = takeLetter(letters, node, rank, tree);
        }
        return;
    }
    // Every pick passes the root, so it stays in a register: through memory,
    // each pick would wait for the store of the one before. Its lane for the
    // child is the smallest rank minus lane, as those above the rank wrap.
    std::uint32_t* rootLanes = tree.wide[tree.wideDepth - 1];
    __m512i root = _mm512_load_si512(rootLanes);
    for (std::size_t pick = 0; pick < count; ++pick) {
        const __m512i rank = _mm512_set1_epi32(static_cast<int>(ranks[pick]));
        const __mmask16 behind = _mm512_cmpgt_epu32_mask(root, rank);
        std::uint32_t rankInChild = smallestLane(_mm512_sub_epi32(rank, root));
        root = _mm512_mask_sub_epi32(root, behind, root, _mm512_set1_epi32(1));
        const auto child = static_cast<std::size_t>(wideFanout - 1 - __builtin_popcount(behind));
        const std::size_t node = stepDownToBits(child, rankInChild, tree);
        out[pick] = takeLetter(letters, node, rankInChild, tree);
    }
    _mm512_store_si512(rootLanes, root);
}

}  // namespace pick_tree

#endif
