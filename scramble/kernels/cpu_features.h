// The instruction sets that the generator's vector kernels are built for,
// and whether this processor runs them, asked in one place.
#pragma once

#ifdef SLOVO_X86_KERNELS

// For __attribute__((target(...))), which takes only a string literal.
#define SLOVO_SSE2 "sse2"
#define SLOVO_AVX2 "avx2"
#define SLOVO_AVX512 "avx512f,avx512bw"

namespace cpu {

bool runsSse2();
bool runsAvx2();
bool runsAvx512();

}  // namespace cpu

#endif
