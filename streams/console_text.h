// Console texts are written in UTF-8 in the source and turned into the
// console's code page 866 while compiling, so the bytes the program writes
// are fixed and the source stays readable.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace console_text {

template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
    }
};

// Decodes the code point starting at bytes[i]; sets `length` to its size.
consteval unsigned decodeUtf8(const char* bytes, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        return ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu);
    }
    throw "console texts hold only ASCII and Cyrillic letters";
}

consteval unsigned char toCp866(unsigned codePoint) {
    if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
    if (codePoint >= 0x410 && codePoint <= 0x42F) return static_cast<unsigned char>(0x80 + codePoint - 0x410);
    if (codePoint >= 0x430 && codePoint <= 0x43F) return static_cast<unsigned char>(0xA0 + codePoint - 0x430);
    if (codePoint >= 0x440 && codePoint <= 0x44F) return static_cast<unsigned char>(0xE0 + codePoint - 0x440);
    if (codePoint == 0x401) return 0xF0;  // Ё
    if (codePoint == 0x451) return 0xF1;  // ё
    throw "character has no place in code page 866";
}

template <std::size_t N>
consteval std::size_t encodedLength(const Utf8Literal<N>& text) {
    std::size_t count = 0;
    for (std::size_t i = 0, step = 0; i + 1 < N; i += step) {
        decodeUtf8(text.bytes, i, step);
        ++count;
    }
    return count;
}

template <Utf8Literal Text>
consteval auto encode() {
    std::array<char, encodedLength(Text)> out{};
    std::size_t o = 0;
    for (std::size_t i = 0, step = 0; i + 1 < sizeof(Text.bytes); i += step)
        out[o++] = static_cast<char>(toCp866(decodeUtf8(Text.bytes, i, step)));
    return out;
}

template <Utf8Literal Text>
inline constexpr auto encoded = encode<Text>();

}  // namespace console_text

// cp866<"Текст">() is the text's bytes in code page 866.
template <console_text::Utf8Literal Text>
constexpr std::string_view cp866() {
    const auto& bytes = console_text::encoded<Text>;
    return {bytes.data(), bytes.size()};
}

// A console text in both of the console's spellings: code page 866, or
// UTF-8. A name converts to one, spelled as its bytes stand in both.
struct ConsoleText {
    std::string_view cp866;
    std::string_view utf8;

    constexpr ConsoleText(std::string_view cp866Text, std::string_view utf8Text) : cp866(cp866Text), utf8(utf8Text) {}
    constexpr ConsoleText(std::string_view bytes) : cp866(bytes), utf8(bytes) {}
    ConsoleText(const std::string& bytes) : cp866(bytes), utf8(bytes) {}
};

// consoleText<"Текст">() is the text in both spellings.
template <console_text::Utf8Literal Text>
constexpr ConsoleText consoleText() {
    return {cp866<Text>(), std::string_view(Text.bytes, sizeof Text.bytes - 1)};
}
