// The scrambling rule as a check, with no test framework behind it, so that
// the fuzz targets share it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace test_support {

inline bool isLetter(char byte) { return static_cast<unsigned char>(byte) >= 192; }

// What is wrong with `result` as the first result.size() bytes of what the
// encoder makes of `text` (separators in place; in every word the first
// letter and the last two in place and the letters between them
// rearranged); empty when nothing is.
inline std::string scramblingFault(std::string_view result, std::string_view text) {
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
            std::string original(text.substr(middle, middleEnd - middle));
            std::string got(result.substr(middle, std::min(middleEnd, end) - middle));
            std::sort(original.begin(), original.end());
            std::sort(got.begin(), got.end());
            if (!std::includes(original.begin(), original.end(), got.begin(), got.end()))
                return "word at " + std::to_string(i) + " is not a rearrangement";
        }
        i = wordEnd;
    }
    return {};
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
