// The word shuffle: the first letter and the last two stay, the letters
// between them come out in a random order. A word of n letters costs n - 2
// draws, each a clock reading and a randomBelow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grow_buffer.h"
#include "pick_tree.h"
#include "random_source.h"

// Working memory for long words, kept by the caller so that it is allocated
// once and grows only with the longest word.
struct ShuffleScratch {
    GrowBuffer<unsigned char> letters;
    GrowBuffer<std::uint32_t> ranks;    // every draw of a long word, taken before its picks
    GrowBuffer<std::uint64_t> tree;     // what is left to pick from, as a pick_tree::Tree
    pick_tree::PickFn pick = pick_tree::bestPicker().pick;
};

void shuffleLongerWord(unsigned char* word, std::size_t length, RandomSource& random, ShuffleScratch& scratch);

// Shuffles `length` letters in place. Words of one or two letters stay as
// they are and draw nothing; most words of a text are that short, so they
// are let through without a call.
inline void shuffleWord(unsigned char* word, std::size_t length, RandomSource& random, ShuffleScratch& scratch) {
    if (length > 2) shuffleLongerWord(word, length, random, scratch);
}
