// The encoder's test of which bytes are letters, made for a group of bytes
// at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_order.h"

constexpr std::size_t letterScanWidth = 32;

// Which of the 32 bytes at `bytes` are separators, bit i for byte i. A letter
// (192 to 255) has both top bits set; eight of those bits at a time are
// gathered into a byte by one multiplication, so the test makes no branch
// per byte.
inline std::uint32_t separatorBits(const unsigned char* bytes) {
    std::uint32_t letters = 0;
    for (int part = 0; part < 4; ++part) {
        const auto eight = loadLittleEndian<std::uint64_t>(bytes + part * 8);
        const std::uint64_t tops = (eight & (eight << 1) & 0x8080808080808080u) >> 7;
        letters |= static_cast<std::uint32_t>((tops * 0x0102040810204080u) >> 56) << (part * 8);
    }
    return ~letters;
}
