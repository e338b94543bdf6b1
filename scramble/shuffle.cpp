#include "shuffle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// Where the i-th set bit (from 0) of a byte is, for every byte and i.
constexpr auto bitInByte = [] {
    std::array<std::uint8_t, 256 * 8> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned rank = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (byte >> bit & 1) table[rank++ * 256 + byte] = static_cast<std::uint8_t>(bit);
    }
    return table;
}();

// The position of the rank-th set bit (from 0) of a word that has more than
// rank set bits. Counting bits byte by byte in the word itself keeps it free
// of branches: half a dozen mispredicted ones would cost as much as the draw.
unsigned selectBit(std::uint64_t bits, unsigned rank) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::uint64_t sums = bits - ((bits >> 1) & 0x5555555555555555u);
    sums = (sums & 0x3333333333333333u) + ((sums >> 2) & 0x3333333333333333u);
    // Byte i: the set bits in bytes 0 to i.
    sums = ((sums + (sums >> 4)) & 0x0F0F0F0F0F0F0F0Fu) * ones;
    // The high bit of byte i is set where those are at most rank (all below 128).
    const std::uint64_t ranks = rank * ones;
    const std::uint64_t atMost = ((((ranks | highs) - (sums & ~highs)) ^ sums ^ ranks) & highs);
    const unsigned byteOffset = static_cast<unsigned>(((atMost >> 7) * ones) >> 56) * 8;
    const unsigned rankInByte = rank - static_cast<unsigned>(((sums << 8) >> byteOffset) & 0xFF);
    return byteOffset + bitInByte[rankInByte * 256 + ((bits >> byteOffset) & 0xFF)];
}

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

// Long words: the k-th letter left is found by walking down a binary tree
// over the 64-letter groups whose nodes count the letters left in their left
// half, taking the pick out of those counts on the way down: log n steps and
// no branch on the data per pick.
void pickFromLongMiddle(unsigned char* middle, std::size_t count, RandomSource& random,
                        ShuffleScratch& scratch) {
    const std::size_t groups = (count + 63) / 64;
    const std::size_t leaves = std::bit_ceil(groups);
    const int depth = std::countr_zero(leaves);
    scratch.letters.resize(count);
    scratch.present.resize(groups);
    scratch.counts.resize(leaves);
    unsigned char* letters = scratch.letters.data();
    std::uint64_t* present = scratch.present.data();
    std::uint32_t* leftCounts = scratch.counts.data();

    std::memcpy(letters, middle, count);
    for (std::size_t g = 0; g < groups; ++g) present[g] = ~std::uint64_t{0};
    if (count % 64 != 0) present[groups - 1] = (std::uint64_t{1} << (count % 64)) - 1;
    // Node n (from 1) at depth d covers leaves / 2^d groups; all groups are
    // full but the last, so its left half holds what is left of count there.
    for (std::size_t node = 1; node < leaves; ++node) {
        const int nodeDepth = std::bit_width(node) - 1;
        const std::size_t half = (leaves >> (nodeDepth + 1)) * 64;
        const std::size_t start = (node - (std::size_t{1} << nodeDepth)) * 2 * half;
        leftCounts[node] = static_cast<std::uint32_t>(count <= start ? 0 : std::min(count - start, half));
    }

    // The draws do not depend on the picks, so they all come first: the walks
    // then run back to back, free of the regeneration between them.
    scratch.ranks.resize(count);
    std::uint32_t* ranks = scratch.ranks.data();
    for (std::size_t left = count; left != 0; --left)
        ranks[count - left] = static_cast<std::uint32_t>(draw(random, left));
    for (std::size_t pick = 0; pick < count; ++pick) {
        std::uint32_t rank = ranks[pick];
        std::size_t node = 1;
        for (int level = 0; level < depth; ++level) {
            const std::uint32_t leftCount = leftCounts[node];
            const std::uint32_t right = rank >= leftCount;
            rank -= leftCount & (0 - right);
            leftCounts[node] = leftCount - (right ^ 1);
            node = 2 * node + right;
        }
        const std::size_t group = node - leaves;
        const unsigned bit = selectBit(present[group], rank);
        present[group] &= ~(std::uint64_t{1} << bit);
        *middle++ = letters[group * 64 + bit];
    }
}

}  // namespace

void shuffleLongerWord(unsigned char* word, std::size_t length, RandomSource& random, ShuffleScratch& scratch) {
    const std::size_t middle = length - 1 - fixedTail;
    if (middle <= shortMiddle)
        pickFromShortMiddle(word + 1, middle, random);
    else
        pickFromLongMiddle(word + 1, middle, random, scratch);
    // With only the last two letters left, the pick has one choice but still draws.
    draw(random, 0);
}
