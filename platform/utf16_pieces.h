// UTF-8 bytes turned into UTF-16 piece by piece, for a console that takes
// UTF-16 (Windows' WriteConsoleW) from a stream that writes what it has: a
// character cut between two pieces is held back until the next piece
// completes it, so that it shows as itself.
#pragma once

#include <string>
#include <string_view>

class Utf16Pieces {
public:
    // The bytes held back and then `bytes`, in UTF-16, but for a character
    // cut at their end, which is held back. What is no UTF-8 shows as
    // U+FFFD, once for each longest start of a sequence that could have been
    // one, as Unicode recommends.
    std::u16string take(std::string_view bytes);
    // The cut character held back, as U+FFFD, at the end of the output; empty
    // when none is.
    std::u16string rest();
    bool holdsBack() const { return heldSize_ != 0; }

private:
    char held_[3] = {};
    int heldSize_ = 0;
};
