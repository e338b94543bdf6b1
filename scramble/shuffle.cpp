#include "shuffle.h"

#include <bit>
#include <cstring>

namespace {

// Letters that stay at the end of a word.
constexpr std::size_t fixedTail = 2;
// Up to this many letters to pick from, moving the rest up after each pick
// is cheaper than keeping an index.
constexpr std::size_t shortMiddle = 256;

std::int32_t draw(RandomSource& random, std::size_t remaining) {
    reseedFromClock(random);
    return randomBelow(random, static_cast<std::int32_t>(remaining));
}

// The position of the rank-th set bit (from 0) of a word that has more than rank set bits.
unsigned selectBit(std::uint64_t bits, unsigned rank) {
    unsigned position = 0;
    for (unsigned width = 32; width != 0; width /= 2) {
        const auto low = static_cast<unsigned>(std::popcount(bits & ((std::uint64_t{1} << width) - 1)));
        if (rank >= low) {
            rank -= low;
            bits >>= width;
            position += width;
        }
    }
    return position;
}

void pickFromShortMiddle(unsigned char* middle, std::size_t count, RandomSource& random) {
    unsigned char remaining[shortMiddle];
    std::memcpy(remaining, middle, count);
    for (std::size_t left = count; left != 0; --left) {
        const auto k = static_cast<std::size_t>(draw(random, left));
        *middle++ = remaining[k];
        std::memmove(remaining + k, remaining + k + 1, left - k - 1);
    }
}

// Long words: the k-th letter left is found through a Fenwick tree over the
// counts of 64-letter groups, so a word costs n log n, not n squared.
void pickFromLongMiddle(unsigned char* middle, std::size_t count, RandomSource& random,
                        ShuffleScratch& scratch) {
    const std::size_t groups = (count + 63) / 64;
    scratch.letters.resize(count);
    scratch.present.resize(groups);
    scratch.counts.resize(groups + 1);
    unsigned char* letters = scratch.letters.data();
    std::uint64_t* present = scratch.present.data();
    std::uint32_t* counts = scratch.counts.data();

    std::memcpy(letters, middle, count);
    for (std::size_t g = 0; g < groups; ++g) present[g] = ~std::uint64_t{0};
    if (count % 64 != 0) present[groups - 1] = (std::uint64_t{1} << (count % 64)) - 1;
    counts[0] = 0;
    for (std::size_t g = 1; g <= groups; ++g) counts[g] = 0;
    for (std::size_t g = 1; g <= groups; ++g) {
        counts[g] += static_cast<std::uint32_t>(std::popcount(present[g - 1]));
        const std::size_t parent = g + (g & (~g + 1));
        if (parent <= groups) counts[parent] += counts[g];
    }
    const std::size_t topStep = std::bit_floor(groups);

    for (std::size_t left = count; left != 0; --left) {
        auto rank = static_cast<std::uint32_t>(draw(random, left));
        std::size_t group = 0;  // groups before the one holding the pick
        for (std::size_t step = topStep; step != 0; step /= 2) {
            if (group + step <= groups && counts[group + step] <= rank) {
                group += step;
                rank -= counts[group];
            }
        }
        const unsigned bit = selectBit(present[group], rank);
        present[group] &= ~(std::uint64_t{1} << bit);
        for (std::size_t g = group + 1; g <= groups; g += g & (~g + 1)) --counts[g];
        *middle++ = letters[group * 64 + bit];
    }
}

}  // namespace

void shuffleWord(unsigned char* word, std::size_t length, RandomSource& random, ShuffleScratch& scratch) {
    if (length <= fixedTail) return;
    const std::size_t middle = length - 1 - fixedTail;
    if (middle <= shortMiddle)
        pickFromShortMiddle(word + 1, middle, random);
    else
        pickFromLongMiddle(word + 1, middle, random, scratch);
    // With only the last two letters left, the pick has one choice but still draws.
    draw(random, 0);
}
