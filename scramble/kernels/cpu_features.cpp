#include "cpu_features.h"

#ifdef SLOVO_X86_KERNELS

namespace cpu {

// A check may run before the constructors that set up the processor model,
// so each sets it up itself.

bool runsSse2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}

bool runsAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool runsAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

}  // namespace cpu

#endif
