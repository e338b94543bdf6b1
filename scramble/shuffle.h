// The word shuffle: the first letter and the last two stay, the letters
// between them come out in a random order. A word of n letters costs n - 2
// draws, each a clock reading and a randomBelow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "random_source.h"

// Everything a run's shuffles need, passed around as one value: the random
// source to draw from, and working memory for long words, which grows with
// the longest word and is kept for the rest of the run (running out of it is
// the fatal stop, as for any memory).
struct WordShuffler {
    explicit WordShuffler(RandomSource& randomSource);

    RandomSource& random;
    std::vector<unsigned char> letters;
    std::vector<std::uint32_t> ranks;  // every draw of a long word, taken before its picks
    std::vector<std::uint64_t> tree;   // what is left to pick from, as a pick_tree::Tree
};

void shuffleLongerWord(unsigned char* word, std::size_t length, WordShuffler& shuffler);

// Shuffles `length` letters in place. Words of one or two letters stay as
// they are and draw nothing; most words of a text are that short, so they
// are let through without a call.
inline void shuffleWord(unsigned char* word, std::size_t length, WordShuffler& shuffler) {
    if (length > 2) shuffleLongerWord(word, length, shuffler);
}
