// The encoding written out plainly on the standard library's MT19937 (the
// remaining-letters shuffle and the generator's seeding and regeneration
// rule) and the backup copy's line rule. They share no code with the
// program, so that its kernels, pickers and buffered paths can be compared
// with them byte for byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// The generator rule over a standard MT19937: the first draw seeds with its
// tick; a later draw whose tick is the complement of the first one takes the
// next word of the current block, unless the block is used up; every other
// draw starts a new block and takes its first word. Block b, word i is
// output 624 b + i of the standard sequence.
class RandomSource {
public:
    explicit RandomSource(std::function<std::uint32_t()> tick) : tick_(std::move(tick)) {}

    std::int32_t draw(std::int32_t n) {
        const std::uint32_t tick = tick_();
        if (!seeded_) {
            engine_.seed(tick);
            complement_ = ~tick;
            seeded_ = true;
        } else if (word_ >= blockSize || tick != complement_) {
            ++block_;
            word_ = 0;
        }
        const std::uint64_t wanted = block_ * blockSize + word_++;
        engine_.discard(wanted - taken_);
        taken_ = wanted + 1;
        const std::uint64_t output = engine_();
        return static_cast<std::int32_t>((output * static_cast<std::uint32_t>(n)) >> 32);
    }

private:
    static constexpr std::uint64_t blockSize = 624;
    std::function<std::uint32_t()> tick_;
    std::mt19937 engine_;
    bool seeded_ = false;
    std::uint32_t complement_ = 0;
    std::uint64_t block_ = 0;
    std::uint64_t word_ = 0;
    std::uint64_t taken_ = 0;  // outputs the engine has handed out
};

inline bool isLetter(unsigned char byte) { return byte >= 192; }

// The first letter goes out first; then, while two or more are left, the
// k-th of those left (k = draw below m - 2, plus 1); then the last one. The
// letters are bytes (std::string) or anything else that a vector holds, such
// as the positions they came from.
template <class Letters>
Letters shuffleWord(Letters word, RandomSource& random) {
    if (word.size() <= 2) return word;
    Letters remaining(word.begin() + 1, word.end());
    Letters result(word.begin(), word.begin() + 1);
    while (remaining.size() >= 2) {
        const auto m = static_cast<std::int32_t>(remaining.size());
        const auto k = static_cast<std::size_t>(random.draw(m - 2));
        result.push_back(remaining[k]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
    }
    result.push_back(remaining.front());
    return result;
}

// The text up to its first byte 26 with every word shuffled; from the byte
// 26 on, nothing, or everything unchanged when `keepRest`.
inline std::string encode(std::string_view text, RandomSource& random, bool keepRest) {
    const std::size_t end = std::min(text.find('\x1a'), text.size());
    std::string result;
    std::size_t i = 0;
    while (i < end) {
        std::size_t wordEnd = i;
        while (wordEnd < end && isLetter(static_cast<unsigned char>(text[wordEnd]))) ++wordEnd;
        result += shuffleWord(std::string(text.substr(i, wordEnd - i)), random);
        if (wordEnd < end) result += text[wordEnd++];
        i = wordEnd;
    }
    if (keepRest) result += text.substr(end);
    return result;
}

// A UTF-8 text's encoding: a letter is А to я (U+0410 to U+044F), two bytes
// that stand together; words of them are shuffled as whole letters by the
// same rule; every other byte, a byte 26 too, is copied as it is.
inline std::string encodeUtf8(std::string_view text, RandomSource& random) {
    const auto letterAt = [&](std::size_t i) {
        if (i + 1 >= text.size()) return false;
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        return (lead == 0xD0 && next >= 0x90 && next <= 0xBF) || (lead == 0xD1 && next >= 0x80 && next <= 0x8F);
    };
    std::string result;
    std::vector<std::string> word;
    const auto endWord = [&] {
        for (const std::string& letter : shuffleWord(word, random)) result += letter;
        word.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (letterAt(i)) {
            word.emplace_back(text.substr(i, 2));
            i += 2;
        } else {
            endWord();
            result += text[i++];
        }
    }
    endWord();
    return result;
}

// The backup copy of a text: its lines, whole, each followed by CR LF. LF,
// CR LF and a lone CR each end a line (so LF CR ends two), and a byte 26 is
// data like any other.
inline std::string backupOf(std::string_view text) {
    std::string backup;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", i), text.size());
        backup.append(text.substr(i, end - i)).append("\r\n");
        if (end == text.size()) break;
        i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return backup;
}

}  // namespace reference
