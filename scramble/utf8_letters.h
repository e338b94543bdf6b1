// The letters of a UTF-8 text: А to я (U+0410 to U+044F), the two bytes
// D0 90 to D0 BF or D1 80 to D1 8F, counted only when they stand together.
// While its word is shuffled, a letter is held as its one byte of code page
// 1251 (192 to 255), so that both forms of a text share one shuffle. The
// tests below make no branch on which half of the alphabet a letter is in,
// as texts change halves at random.
#pragma once

namespace utf8_letters {

// Whether a byte may begin a letter; the byte after it decides.
constexpr bool mayLead(unsigned char byte) { return (byte & 0xFE) == 0xD0; }

// A letter's two bytes as its code page byte: D0 xx is xx + 0x30, D1 xx is
// xx + 0x70. Only meaningful where isLetter holds.
constexpr unsigned toCodePageValue(unsigned char lead, unsigned char next) { return next + 0x30u + ((lead & 1u) << 6); }
constexpr unsigned char toCodePage(unsigned char lead, unsigned char next) {
    return static_cast<unsigned char>(toCodePageValue(lead, next));
}

constexpr bool isLetter(unsigned char lead, unsigned char next) {
    // D0 takes 90 to BF (C0 to EF as code page bytes), D1 80 to 8F (F0 to FF).
    const unsigned high = lead & 1u;
    const unsigned letter = toCodePageValue(lead, next);
    return mayLead(lead) && letter - (0xC0u + 0x30u * high) < 0x30u - 0x20u * high;
}

// A code page letter's two bytes again.
constexpr unsigned char leadOf(unsigned char letter) {
    return static_cast<unsigned char>(0xD0u | static_cast<unsigned>(letter >= 0xF0));
}
constexpr unsigned char nextOf(unsigned char letter) {
    return static_cast<unsigned char>(letter - 0x30u - (static_cast<unsigned>(letter >= 0xF0) << 6));
}

}  // namespace utf8_letters
