// The arm64 vector version of the generator's regeneration, for the table in
// mt_kernel.cpp. Every arm64 processor has NEON, so it needs no check; it
// exists where the build targets arm64 (SLOVO_NEON_KERNELS, set by the build).
// It regenerates the block as a ring in chunks, in the order that
// ring_schedule.h gives the SSE2 and AVX2 kernels too.
#pragma once

#ifdef SLOVO_NEON_KERNELS

#include <cstdint>

namespace mt19937 {

void regenerateNeon(std::uint32_t* block);

}  // namespace mt19937

#endif
