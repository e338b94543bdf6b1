// The order in which the SSE2, AVX2 and NEON kernels take the ring of
// words (x86_kernels.h tells why in chunks), written over the operations of
// one instruction set. A kernel's file defines SLOVO_RING_TARGET, the
// instruction sets its operations are built for (NEON, on every arm64
// processor, needs none), and then includes this file: the schedule is
// built for the same sets, or it could not take the operations inline.
// Hence no include guard, and nothing here is visible outside that file.
//
// The operations, all static, of Ops:
//   width                      words in one vector, Vector
//   load(words), store(words, vector)
//   twist(current, next, far)  one step of the recurrence in every lane
//   acrossTheEnd<from>(block)  the words from `from` on, where they run
//                              across the end of the ring into its start
#include <cstdint>

#include "scramble/mt_kernel.h"

namespace mt19937 {

// Each including file has its own copy, as it is built for its own sets.
namespace {  // NOLINT(cert-dcl59-cpp)

#ifdef SLOVO_RING_TARGET
#define RING __attribute__((target(SLOVO_RING_TARGET), always_inline)) inline
#else
#define RING __attribute__((always_inline)) inline
#endif

template <class Ops>
RING void regenerateRing(std::uint32_t* block) {
    constexpr int width = Ops::width;
    static_assert(blockSize % width == 0);
    // The chunk whose far words run across the end of the ring.
    constexpr int wrap = (blockSize - shift) / width * width;
    int i = 0;
    for (; i < wrap; i += width)
        Ops::store(block + i, Ops::twist(Ops::load(block + i), Ops::load(block + i + 1), Ops::load(block + i + shift)));
    Ops::store(block + i, Ops::twist(Ops::load(block + i), Ops::load(block + i + 1),
                                     Ops::template acrossTheEnd<wrap + shift>(block)));
    for (i += width; i < blockSize - width; i += width)
        Ops::store(block + i, Ops::twist(Ops::load(block + i), Ops::load(block + i + 1),
                                         Ops::load(block + i + shift - blockSize)));
    // The last chunk, whose next words run across the end.
    Ops::store(block + i, Ops::twist(Ops::load(block + i), Ops::template acrossTheEnd<blockSize - width + 1>(block),
                                     Ops::load(block + i + shift - blockSize)));
}

#undef RING

}  // namespace

}  // namespace mt19937
