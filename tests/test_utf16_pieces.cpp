// UTF-8 turned into UTF-16 for a Windows console, as a stream hands it over:
// in pieces cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/utf16_pieces.h"

namespace {

// Converts byte strings through Utf16Pieces and compares the UTF-16 that comes out with literals,
// or with what the same bytes give uncut. Each take returns the text it can finish and keeps a cut
// sequence for the next one, so pieces go in by order and rest comes after the last of them. That
// kept state is why every run starts with a fresh converter.
std::u16string whole(std::string_view bytes) {
    Utf16Pieces pieces;
    std::u16string text = pieces.take(bytes);
    return text + pieces.rest();
}

TEST(Utf16Pieces, ConvertsEachCharacterOrShowsU_FFFD) {
    // How many U+FFFD come out depends on how far the bytes are a valid start. E0 may not be
    // followed by 80, so E0 80 AF gives three, while E2 9C could still become a character and
    // gives one when "a" breaks it off.
    const struct {
        const char* label;
        std::string_view bytes;
        std::u16string text;
    } cases[] = {
        {"ASCII and CR LF", "ok\r\n", u"ok\r\n"},
        {"Cyrillic", "\xd0\x90\xd1\x8f\xd0\x81", u"\u0410\u044f\u0401"},
        {"three bytes", "\xe2\x9c\x93 \xe6\x96\x87", u"\u2713 \u6587"},
        {"four bytes, a surrogate pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
        {"NUL", std::string_view("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"byte no sequence starts with",
         "a\x80\xff"
         "b",
         u"a\uFFFD\uFFFDb"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate in UTF-8", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"sequence broken inside: one U+FFFD for its start",
         "\xe2\x9c"
         "a\xf0\x9f\x98"
         "b",
         u"\uFFFDa\uFFFDb"},
        {"cut at the very end", "a\xe2\x9c", u"a\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(whole(c.bytes), c.text);
    }
}

// Cut at any byte, into two pieces or into single bytes, the text comes out
// as it does whole.
TEST(Utf16Pieces, CharacterCutBetweenPiecesShowsAsItself) {
    // The second text is broken on purpose: E2 9C stops at "a", F0 9F 98 stops at FF, and D0 is
    // left for rest.
    const std::string_view texts[] = {
        "\xd0\x9c\xd0\xbe\xd0\xb9 \xe2\x9c\x93 \xf0\x9f\x98\x80 r\xc3\xa9sum\xc3\xa9\r\n",
        "\xe2\x9c"
        "a\xf0\x9f\x98\xff\xd0",
    };
    for (const std::string_view text : texts) {
        const std::u16string expected = whole(text);
        // Cuts at 0 and at the full size hand over an empty piece, which must change nothing.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(cut);
            Utf16Pieces pieces;
            std::u16string got = pieces.take(text.substr(0, cut));
            got += pieces.take(text.substr(cut));
            got += pieces.rest();
            EXPECT_EQ(got, expected);
        }
        Utf16Pieces pieces;
        std::u16string got;
        // Here a four-byte character has to survive three takes that cannot finish it.
        for (const char byte : text) got += pieces.take(std::string_view(&byte, 1));
        got += pieces.rest();
        EXPECT_EQ(got, expected);
    }
}

// Only the held-back start of a character waits; the rest goes out at once.
TEST(Utf16Pieces, HoldsBackOnlyACutCharacter) {
    Utf16Pieces pieces;
    EXPECT_EQ(pieces.take("\xd0\x90\xe2"), u"\u0410");
    EXPECT_TRUE(pieces.holdsBack());
    // E2 9C is still one byte short of a character, so nothing may come out yet, not even U+FFFD.
    EXPECT_EQ(pieces.take("\x9c"), u"");
    EXPECT_EQ(pieces.take("\x93!"), u"\u2713!");
    EXPECT_FALSE(pieces.holdsBack());
    EXPECT_EQ(pieces.rest(), u"");
}

}  // namespace
