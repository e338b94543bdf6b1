// Block regeneration, eight words at a time.
#include "x86_kernels.h"

#ifdef SLOVO_X86_KERNELS

#include <immintrin.h>

#include "cpu_features.h"
#include "scramble/mt_kernel.h"

namespace mt19937 {

namespace {

#define AVX2 __attribute__((target(SLOVO_AVX2), always_inline)) inline

struct Avx2 {
    static constexpr int width = 8;

    AVX2 static __m256i load(const std::uint32_t* words) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    }

    AVX2 static void store(std::uint32_t* words, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), value);
    }

    AVX2 static __m256i twist(__m256i current, __m256i next, __m256i far) {
        const __m256i upper = _mm256_set1_epi32(static_cast<int>(upperMask));
        const __m256i y = _mm256_or_si256(_mm256_and_si256(current, upper), _mm256_andnot_si256(upper, next));
        // The low bit of y is that of next, and it picks the lane of the table.
        const __m256i oddTable = _mm256_setr_epi32(0, static_cast<int>(matrix), 0, static_cast<int>(matrix), 0,
                                                   static_cast<int>(matrix), 0, static_cast<int>(matrix));
        const __m256i product = _mm256_permutevar8x32_epi32(oddTable, next);
        return _mm256_xor_si256(_mm256_xor_si256(far, _mm256_srli_epi32(y, 1)), product);
    }

    // The last blockSize - from words, then the first ones.
    template <int from>
    AVX2 static __m256i acrossTheEnd(const std::uint32_t* block) {
        constexpr int fromEnd = blockSize - from;
        static_assert(fromEnd > 0 && fromEnd < width);
        // Both ends rotated by the same amount line up; a blend joins them.
        const __m256i rotation =
            _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(width - fromEnd));
        const __m256i end = _mm256_permutevar8x32_epi32(load(block + blockSize - width), rotation);
        const __m256i start = _mm256_permutevar8x32_epi32(load(block), rotation);
        return _mm256_blend_epi32(start, end, (1 << fromEnd) - 1);
    }
};

#undef AVX2

}  // namespace

}  // namespace mt19937

#define SLOVO_RING_TARGET SLOVO_AVX2
#include "ring_schedule.h"

namespace mt19937 {

__attribute__((target(SLOVO_AVX2))) void regenerateAvx2(std::uint32_t* block) { regenerateRing<Avx2>(block); }

}  // namespace mt19937

#endif
