#include "shuffle.h"

#include <cstring>

#include "pick_tree.h"

namespace {

// Letters that stay at the end of a word.
constexpr std::size_t fixedTail = 2;
// Up to this many letters to pick from, moving the rest up after each pick
// is cheaper than keeping an index.
constexpr std::size_t shortMiddle = 256;
constexpr std::size_t shortMove = 16;

std::int32_t draw(RandomSource& random, std::size_t remaining) {
    reseedFromClock(random);
    return randomBelow(random, static_cast<std::int32_t>(remaining));
}

// Most words: the letters behind a pick move up one place.
void pickFromShortMiddle(unsigned char* middle, std::size_t count, RandomSource& random) {
    // The slack behind the letters lets a short move be one fixed-size copy
    // that stays inline; a library call per pick costs more than the move.
    unsigned char remaining[shortMiddle + shortMove];
    std::memcpy(remaining, middle, count);
    std::memset(remaining + count, 0, shortMove);
    for (std::size_t left = count; left != 0; --left) {
        const auto k = static_cast<std::size_t>(draw(random, left));
        *middle++ = remaining[k];
        const std::size_t behind = left - k - 1;
        if (behind <= shortMove) {
            unsigned char moved[shortMove];
            std::memcpy(moved, remaining + k + 1, shortMove);
            std::memcpy(remaining + k, moved, shortMove);
        } else {
            std::memmove(remaining + k, remaining + k + 1, behind);
        }
    }
}

// Long words: the draws do not depend on the picks, so they all come first,
// and the picks then run back to back over the tree.
void pickFromLongMiddle(unsigned char* middle, std::size_t count, WordShuffler& shuffler) {
    shuffler.ranks.resize(count);
    std::uint32_t* ranks = shuffler.ranks.data();
    for (std::size_t left = count; left != 0; --left)
        ranks[count - left] = static_cast<std::uint32_t>(draw(shuffler.random, left));
    shuffler.letters.resize(count);
    std::memcpy(shuffler.letters.data(), middle, count);
    pick_tree::Tree tree = pick_tree::build(count, shuffler.tree);
    pick_tree::pick(shuffler.letters.data(), ranks, count, middle, tree);
}

}  // namespace

WordShuffler::WordShuffler(RandomSource& randomSource) : random(randomSource) {}

void shuffleLongerWord(unsigned char* word, std::size_t length, WordShuffler& shuffler) {
    const std::size_t middle = length - 1 - fixedTail;
    if (middle <= shortMiddle)
        pickFromShortMiddle(word + 1, middle, shuffler.random);
    else
        pickFromLongMiddle(word + 1, middle, shuffler);
    // With only the last two letters left, the pick has one choice but still draws.
    draw(shuffler.random, 0);
}
