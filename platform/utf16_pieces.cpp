/*
 * Decodes UTF-8 to UTF-16 in one pass over the held bytes joined to the new ones, so a cut
 * sequence is read again from its lead byte. The lead and second-byte checks let only valid code
 * points reach the UTF-16 step. Pieces must be taken in stream order, with rest() after the last;
 * it empties the held bytes, so a new stream can follow.
 */
#include "utf16_pieces.h"

#include <cstddef>

namespace {

constexpr char16_t replacement = u'\uFFFD';

// The length of the sequence that `lead` starts; 0 for a byte no sequence
// starts with.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `byte` may follow `lead` as the sequence's second byte: no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool fitsSecond(unsigned char lead, unsigned char byte) {
    switch (lead) {
    case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
    case 0xED: return byte >= 0x80 && byte <= 0x9F;
    case 0xF0: return byte >= 0x90 && byte <= 0xBF;
    case 0xF4: return byte >= 0x80 && byte <= 0x8F;
    default: return byte >= 0x80 && byte <= 0xBF;
    }
}

void appendCodePoint(char32_t point, std::u16string& text) {
    if (point < 0x10000) {
        text += static_cast<char16_t>(point);
        return;
    }
    // A surrogate pair carries 20 bits, ten in each half: U+1F600 leaves 0xF600, giving D83D and
    // DE00.
    point -= 0x10000;
    text += static_cast<char16_t>(0xD800 + (point >> 10));
    text += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
}

}  // namespace

std::u16string Utf16Pieces::take(std::string_view bytes) {
    std::string all(held_, static_cast<std::size_t>(heldSize_));
    all += bytes;
    heldSize_ = 0;
    std::u16string text;
    text.reserve(all.size());
    for (std::size_t at = 0; at < all.size();) {
        const auto lead = static_cast<unsigned char>(all[at]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0) {
            text += replacement;
            ++at;
            continue;
        }
        // The shift keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
        std::size_t taken = 1;
        for (; taken < length && at + taken < all.size(); ++taken) {
            const auto byte = static_cast<unsigned char>(all[at + taken]);
            if (taken == 1 ? !fitsSecond(lead, byte) : (byte & 0xC0) != 0x80) break;
            point = (point << 6) | (byte & 0x3F);
        }
        if (taken == length) {
            appendCodePoint(point, text);
        } else if (at + taken == all.size()) {
            // Cut at the end: the next piece may complete it.
            all.copy(held_, taken, at);
            // At most 3, since a sequence of 4 would be complete, so held_ is large enough.
            heldSize_ = static_cast<int>(taken);
        } else {
            text += replacement;
        }
        // The byte that broke a sequence is not counted, so it is read next as a lead: E2 82 41
        // gives U+FFFD, then "A".
        at += taken;
    }
    return text;
}

std::u16string Utf16Pieces::rest() {
    if (heldSize_ == 0) return {};
    heldSize_ = 0;
    return std::u16string(1, replacement);
}
