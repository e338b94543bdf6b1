// The texts the tests share, and the generators of longer ones. Texts are
// in UTF-8 until a test converts them (cp1251); generated ones are bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files.h"

namespace test_support {

// Every letter of the alphabet in one line.
inline constexpr std::string_view pangram = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
// Words long enough that an unchanged result is next to impossible.
inline constexpr std::string_view longWords = "Достопримечательность и человеконенавистничество";

// The two as CR LF lines of code page 1251.
inline std::string sampleLines() { return cp1251(pangram) + "\r\n" + cp1251(longWords) + "\r\n"; }

// `count` letter bytes (192 to 255), stepping `step` letters from `offset`.
inline std::string cyclingLetters(std::size_t count, unsigned step = 1, unsigned offset = 0) {
    std::string letters;
    for (std::size_t i = 0; i < count; ++i) letters += static_cast<char>(192 + (i * step + offset) % 64);
    return letters;
}

// Every byte that is neither a letter nor the end of the text.
inline std::string separatorBytes() {
    std::string bytes;
    for (int byte = 0; byte < 192; ++byte)
        if (byte != 26) bytes += static_cast<char>(byte);
    return bytes;
}

inline std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Whole copies of `text` until there are at least `bytes`.
inline std::string repeatedTo(std::string_view text, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += text;
    return out;
}

}  // namespace test_support
