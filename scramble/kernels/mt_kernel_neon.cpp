// Block regeneration, four words at a time, with the NEON unit that every
// arm64 processor has.
#include "arm_kernels.h"

#include "scramble/mt_kernel.h"

#ifdef SLOVO_NEON_KERNELS

#include <arm_neon.h>

namespace mt19937 {

namespace {

struct Neon {
    static constexpr int width = 4;

    static uint32x4_t load(const std::uint32_t* words) { return vld1q_u32(words); }

    static void store(std::uint32_t* words, uint32x4_t value) { vst1q_u32(words, value); }

    static uint32x4_t twist(uint32x4_t current, uint32x4_t next, uint32x4_t far) {
        const uint32x4_t upper = vdupq_n_u32(upperMask);
        const uint32x4_t y = vorrq_u32(vandq_u32(current, upper), vbicq_u32(next, upper));
        // The low bit of y is that of next; spread it over the word.
        const uint32x4_t odd = vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(vshlq_n_u32(next, 31)), 31));
        const uint32x4_t product = vandq_u32(odd, vdupq_n_u32(matrix));
        return veorq_u32(veorq_u32(far, vshrq_n_u32(y, 1)), product);
    }

    // Words 621, 622, 623 and 0: the far words of the chunk at 224 and the
    // next words of the last chunk.
    template <int from>
    static uint32x4_t acrossTheEnd(const std::uint32_t* block) {
        static_assert(from == blockSize - width + 1);
        return vextq_u32(load(block + blockSize - width), vdupq_n_u32(block[0]), 1);
    }
};

}  // namespace

}  // namespace mt19937

#include "ring_schedule.h"

namespace mt19937 {

void regenerateNeon(std::uint32_t* block) { regenerateRing<Neon>(block); }

}  // namespace mt19937

#endif
