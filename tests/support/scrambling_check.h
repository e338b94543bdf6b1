// The scrambling rule as a check, with no test framework behind it, so that
// the fuzz targets share it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace test_support {

inline bool isLetter(char byte) { return static_cast<unsigned char>(byte) >= 192; }
// A UTF-8 text as tokens (utf8Tokens): its letters from 256 up, every other
// byte as its value.
inline bool isLetter(char16_t token) { return token >= 256; }

// What is wrong with `result` as the first result.size() bytes (or tokens)
// of what the encoder makes of `text` (separators in place; in every word
// the first letter and the last two in place and the letters between them
// rearranged); empty when nothing is.
template <class Char>
std::string scramblingFaultOf(std::basic_string_view<Char> result, std::basic_string_view<Char> text) {
    if (result.size() > text.size())
        return std::to_string(result.size()) + " bytes from a text of " + std::to_string(text.size());
    const std::size_t end = result.size();
    for (std::size_t i = 0; i < end;) {
        if (!isLetter(text[i])) {
            if (result[i] != text[i]) return "separator at " + std::to_string(i) + " changed";
            ++i;
            continue;
        }
        std::size_t wordEnd = i;
        while (wordEnd < text.size() && isLetter(text[wordEnd])) ++wordEnd;
        for (std::size_t p = i; p < std::min(wordEnd, end); ++p) {
            const bool fixed = p == i || p + 2 >= wordEnd;
            if (fixed && result[p] != text[p])
                return "letter at " + std::to_string(p) + " moved (word at " + std::to_string(i) + ")";
        }
        const std::size_t middle = i + 1;
        if (wordEnd >= middle + 2 && end > middle) {
            const std::size_t middleEnd = wordEnd - 2;
            std::basic_string<Char> original(text.substr(middle, middleEnd - middle));
            std::basic_string<Char> got(result.substr(middle, std::min(middleEnd, end) - middle));
            std::sort(original.begin(), original.end());
            std::sort(got.begin(), got.end());
            if (!std::includes(original.begin(), original.end(), got.begin(), got.end()))
                return "word at " + std::to_string(i) + " is not a rearrangement";
        }
        i = wordEnd;
    }
    return {};
}

inline std::string scramblingFault(std::string_view result, std::string_view text) {
    return scramblingFaultOf(result, text);
}

// A UTF-8 text's letters (А to я, two bytes) as single tokens.
inline std::u16string utf8Tokens(std::string_view text) {
    std::u16string tokens;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((lead == 0xD0 && next >= 0x90 && next <= 0xBF) || (lead == 0xD1 && next >= 0x80 && next <= 0x8F)) {
            tokens += static_cast<char16_t>(lead << 8 | next);
            ++i;
        } else {
            tokens += static_cast<char16_t>(lead);
        }
    }
    return tokens;
}

// The same for the first bytes of what a UTF-8 text makes, its letters
// two bytes each; a letter may be cut after its first byte.
inline std::string utf8ScramblingFault(std::string_view result, std::string_view text) {
    if (result.size() > text.size())
        return std::to_string(result.size()) + " bytes from a text of " + std::to_string(text.size());
    const std::u16string textTokens = utf8Tokens(text);
    // Where the last of the text's tokens that the result holds whole ends.
    std::size_t whole = 0;
    for (const char16_t token : textTokens) {
        const std::size_t size = isLetter(token) ? 2 : 1;
        if (whole + size > result.size()) break;
        whole += size;
    }
    if (whole < result.size() && static_cast<unsigned char>(result[whole]) != 0xD0 &&
        static_cast<unsigned char>(result[whole]) != 0xD1)
        return "a letter cut at the end is no letter's first byte";
    const std::u16string resultTokens = utf8Tokens(result.substr(0, whole));
    return scramblingFaultOf<char16_t>(resultTokens, textTokens);
}

// The same for a whole UTF-8 text.
inline std::string wholeUtf8ScramblingFault(std::string_view result, std::string_view text) {
    if (result.size() != text.size())
        return std::to_string(result.size()) + " bytes from a text of " + std::to_string(text.size());
    return utf8ScramblingFault(result, text);
}

// The same for the whole text.
inline std::string wholeScramblingFault(std::string_view result, std::string_view text) {
    if (result.size() != text.size())
        return std::to_string(result.size()) + " bytes from a text of " + std::to_string(text.size());
    return scramblingFault(result, text);
}

// What is wrong with `result` as the first result.size() bytes of what a run
// that keeps the rest of a text makes of `source`: scrambled up to the first
// byte 26, unchanged from there on.
inline std::string encodingFault(std::string_view result, std::string_view source) {
    if (result.size() > source.size())
        return std::to_string(result.size()) + " bytes from a text of " + std::to_string(source.size());
    const std::size_t textEnd = std::min(source.find('\x1a'), source.size());
    const std::size_t scrambled = std::min(result.size(), textEnd);
    if (result.substr(scrambled) != source.substr(scrambled, result.size() - scrambled))
        return "the part from the byte 26 on changed";
    return scramblingFault(result.substr(0, scrambled), source.substr(0, textEnd));
}

// The same for the whole text.
inline std::string wholeEncodingFault(std::string_view result, std::string_view source) {
    if (result.size() != source.size())
        return std::to_string(result.size()) + " bytes from a text of " + std::to_string(source.size());
    return encodingFault(result, source);
}

}  // namespace test_support
