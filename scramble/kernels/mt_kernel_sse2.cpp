// Block regeneration, four words at a time.
#include "x86_kernels.h"

#ifdef SLOVO_X86_KERNELS

#include <immintrin.h>

#include "cpu_features.h"
#include "scramble/mt_kernel.h"

namespace mt19937 {

namespace {

#define SSE2 __attribute__((target(SLOVO_SSE2), always_inline)) inline

struct Sse2 {
    static constexpr int width = 4;

    SSE2 static __m128i load(const std::uint32_t* words) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    }

    SSE2 static void store(std::uint32_t* words, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), value);
    }

    SSE2 static __m128i twist(__m128i current, __m128i next, __m128i far) {
        const __m128i upper = _mm_set1_epi32(static_cast<int>(upperMask));
        const __m128i y = _mm_or_si128(_mm_and_si128(current, upper), _mm_andnot_si128(upper, next));
        // The low bit of y is that of next; spread it over the word.
        const __m128i odd = _mm_srai_epi32(_mm_slli_epi32(next, 31), 31);
        const __m128i product = _mm_and_si128(odd, _mm_set1_epi32(static_cast<int>(matrix)));
        return _mm_xor_si128(_mm_xor_si128(far, _mm_srli_epi32(y, 1)), product);
    }

    // Words 621, 622, 623 and 0: the far words of the chunk at 224 and the
    // next words of the last chunk.
    template <int from>
    SSE2 static __m128i acrossTheEnd(const std::uint32_t* block) {
        static_assert(from == blockSize - width + 1);
        const __m128i last = _mm_srli_si128(load(block + blockSize - width), 4);
        return _mm_or_si128(last, _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(block[0])), 12));
    }
};

#undef SSE2

}  // namespace

}  // namespace mt19937

#define SLOVO_RING_TARGET SLOVO_SSE2
#include "ring_schedule.h"

namespace mt19937 {

__attribute__((target(SLOVO_SSE2))) void regenerateSse2(std::uint32_t* block) { regenerateRing<Sse2>(block); }

}  // namespace mt19937

#endif
