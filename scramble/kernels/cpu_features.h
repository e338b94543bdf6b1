// The instruction sets that the vector code is built for, and whether this
// processor runs them, asked in one place. There are three levels; at each,
// the generator kernel and the picker are built for the same sets and
// chosen by the same check.
#pragma once

#ifdef SLOVO_X86_KERNELS

// For __attribute__((target(...))), which takes only a string literal.
#define SLOVO_SSE2 "sse2"
// Without BMI2: some processors with AVX2 run its deposit slowly.
#define SLOVO_AVX2 "avx2,popcnt"
// Every processor with AVX-512BW has BMI2, and runs it fast.
#define SLOVO_AVX512 "avx512f,avx512bw,bmi,bmi2,popcnt"

namespace cpu {

bool runsSse2();
bool runsAvx2();
bool runsAvx512();

}  // namespace cpu

#endif
