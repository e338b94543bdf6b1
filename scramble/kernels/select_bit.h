// The position of the k-th set bit of a 64-bit word, without the BMI2
// deposit instruction, which some processors run slowly.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace pick_tree {

// Where the i-th set bit (from 0) of a byte is, for every byte and i.
inline constexpr auto bitInByte = [] {
    std::array<std::uint8_t, 256 * 8> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned rank = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((byte >> bit & 1) != 0) table[rank++ * 256 + byte] = static_cast<std::uint8_t>(bit);
    }
    return table;
}();

// The position of the rank-th set bit (from 0) of a word that has more than
// rank set bits. Counting bits byte by byte in the word itself keeps it free
// of branches, which would mispredict on every other pick.
inline unsigned selectBit(std::uint64_t bits, unsigned rank) {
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

// The same by halving the word with population counts, for callers built
// for processors that count bits in one instruction.
inline unsigned selectBitByCounting(std::uint64_t bits, unsigned rank) {
    // Only the low `half` bits are looked at in each step, so what lies above
    // the part that holds the bit can stay. No branches: each one would go
    // either way at random.
    unsigned offset = 0;
    for (const unsigned half : {32u, 16u, 8u}) {
        const auto inLow = static_cast<unsigned>(__builtin_popcountll(bits & ((std::uint64_t{1} << half) - 1)));
        const unsigned high = 0u - static_cast<unsigned>(rank >= inLow);
        rank -= inLow & high;
        bits >>= half & high;
        offset += half & high;
    }
    return offset + bitInByte[rank * 256 + (bits & 0xFF)];
}

}  // namespace pick_tree
