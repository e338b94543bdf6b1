// The letter scan packs bytes into wider words: a slip in the byte order
// shows here at once, at the position where it happens.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "scramble/byte_order.h"
#include "scramble/letter_scan.h"

namespace {

// The edges of the letter range, and bytes with one of its two top bits.
constexpr unsigned char letters[] = {192, 200, 255};
constexpr unsigned char separators[] = {0, 26, 32, 64, 127, 128, 168, 184, 191};

TEST(LetterScan, FindsEveryPositionOfTheGroup) {
    static_assert(letterScanWidth == 32);
    for (const unsigned char letter : letters) {
        for (const unsigned char separator : separators) {
            for (std::size_t at = 0; at < letterScanWidth; ++at) {
                SCOPED_TRACE(testing::Message()
                             << "letter " << int{letter} << ", separator " << int{separator} << ", position " << at);
                std::array<unsigned char, letterScanWidth> oneLetter;
                oneLetter.fill(separator);
                oneLetter[at] = letter;
                EXPECT_EQ(separatorBits(oneLetter.data()), ~(std::uint32_t{1} << at));

                std::array<unsigned char, letterScanWidth> oneSeparator;
                oneSeparator.fill(letter);
                oneSeparator[at] = separator;
                EXPECT_EQ(separatorBits(oneSeparator.data()), std::uint32_t{1} << at);
            }
        }
    }
}

TEST(LetterScan, LoadsLowestByteFirst) {
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(loadLittleEndian<std::uint32_t>(bytes), 0x04030201u);
    EXPECT_EQ(loadLittleEndian<std::uint64_t>(bytes), 0x0807060504030201u);
}

}  // namespace
