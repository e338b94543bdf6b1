// The letters of a UTF-8 text: А to я (U+0410 to U+044F), the two bytes
// D0 90 to D0 BF or D1 80 to D1 8F, counted only when they stand together.
// While its word is shuffled, a letter is held as its one byte of code page
// 1251 (192 to 255), so that both forms of a text share one shuffle.
#pragma once

namespace utf8_letters {

// Whether a byte may begin a letter; the byte after it decides.
constexpr bool mayLead(unsigned char byte) { return byte == 0xD0 || byte == 0xD1; }

constexpr bool isLetter(unsigned char lead, unsigned char next) {
    return lead == 0xD0 ? next >= 0x90 && next <= 0xBF : lead == 0xD1 && next >= 0x80 && next <= 0x8F;
}

// A letter's two bytes as its code page byte, and back.
constexpr unsigned char toCodePage(unsigned char lead, unsigned char next) {
    return static_cast<unsigned char>(lead == 0xD0 ? next + 0x30 : next + 0x70);
}
constexpr unsigned char leadOf(unsigned char letter) { return letter < 0xF0 ? 0xD0 : 0xD1; }
constexpr unsigned char nextOf(unsigned char letter) {
    return static_cast<unsigned char>(letter < 0xF0 ? letter - 0x30 : letter - 0x70);
}

}  // namespace utf8_letters
