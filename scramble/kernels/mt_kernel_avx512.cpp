// Block regeneration, sixteen words at a time. The block is 39 whole chunks,
// and the kernel loads and stores only whole chunks: the words at i + 1 and
// i + 397 are spliced from two neighbouring chunks in registers. Loading them
// unaligned straddles two recent stores, which the store buffer cannot serve,
// and made this kernel nearly twice as slow.
#include "x86_kernels.h"

#ifdef SLOVO_X86_KERNELS

#include <immintrin.h>

#include "cpu_features.h"
#include "scramble/mt_kernel.h"

namespace mt19937 {

namespace {

#define AVX512 __attribute__((target(SLOVO_AVX512), always_inline)) inline

constexpr int width = 16;
constexpr int chunks = blockSize / width;
static_assert(blockSize % width == 0);

// GCC 12 builds the unmasked forms of some intrinsics on a self-initialised
// "undefined" vector, which -Wuninitialized rejects once inlined; the
// zero-masked forms with every lane on are the same instructions.
constexpr __mmask16 allLanes = 0xFFFF;

AVX512 __m512i loadChunk(const std::uint32_t* block, int chunk) {
    return _mm512_loadu_si512(block + chunk % chunks * width);
}

// Words `by` to `by + 15` of the pair low, high.
template <int by>
AVX512 __m512i splice(__m512i low, __m512i high) {
    return _mm512_maskz_alignr_epi32(allLanes, high, low, by);
}

AVX512 __m512i twist16(__m512i current, __m512i next, __m512i far) {
    // Bitwise select: the top bit from current, the others from next.
    const __m512i y = _mm512_ternarylogic_epi32(_mm512_set1_epi32(static_cast<int>(upperMask)), current, next, 0xCA);
    // The low bit of y is that of next, and it picks the lane of the table.
    const __m512i oddTable =
        _mm512_setr_epi32(0, static_cast<int>(matrix), 0, static_cast<int>(matrix), 0, static_cast<int>(matrix), 0,
                          static_cast<int>(matrix), 0, static_cast<int>(matrix), 0, static_cast<int>(matrix), 0,
                          static_cast<int>(matrix), 0, static_cast<int>(matrix));
    const __m512i product = _mm512_maskz_permutexvar_epi32(allLanes, next, oddTable);
    // Three-way exclusive or.
    return _mm512_ternarylogic_epi32(far, _mm512_maskz_srli_epi32(allLanes, y, 1), product, 0x96);
}

#undef AVX512

}  // namespace

__attribute__((target(SLOVO_AVX512))) void regenerateAvx512(std::uint32_t* block) {
    // Unrolled whole, the chunk indices are constants and the new chunks stay in registers.
#pragma GCC unroll 39
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const __m512i current = loadChunk(block, chunk);
        const __m512i next = splice<1>(current, loadChunk(block, chunk + 1));
        const int farChunk = chunk + shift / width;
        const __m512i far = splice<shift % width>(loadChunk(block, farChunk), loadChunk(block, farChunk + 1));
        _mm512_storeu_si512(block + chunk * width, twist16(current, next, far));
    }
}

}  // namespace mt19937

#endif
