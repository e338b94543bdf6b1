// Bytes packed into a wider word lowest first, whatever the machine's byte
// order: code that finds byte i at bits 8i to 8i + 7 gives the same result
// on a big-endian machine as on a little-endian one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

template <class Word>
Word loadLittleEndian(const unsigned char* bytes) {
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(Word) == 8)
            word = __builtin_bswap64(word);
        else
            word = __builtin_bswap32(word);
    }
    return word;
}
