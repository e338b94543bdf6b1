// The x86 vector versions of the generator's regeneration, for the table in
// mt_kernel.cpp that lists them. They exist where the compiler builds single functions for other
// instruction sets (SLOVO_X86_KERNELS, set by the build).
#pragma once

#ifdef SLOVO_X86_KERNELS

#include <cstdint>

namespace mt19937 {

// All of them regenerate the block in place and in order, as a ring: word i
// becomes twist(word i, word i + 1, word i + 397), indices modulo 624. A word
// behind i is then already new and one ahead of it still old, just as the
// recurrence asks. Taking the ring in chunks of up to 227 words keeps that
// true, as long as a chunk loads all it reads before it stores.
void regenerateSse2(std::uint32_t* block);
void regenerateAvx2(std::uint32_t* block);
void regenerateAvx512(std::uint32_t* block);

}  // namespace mt19937

#endif
