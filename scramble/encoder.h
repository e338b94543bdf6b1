// The scramble layer's entry: the text encoder copies a text file, shuffling
// the inside of every word of Cyrillic letters (bytes 192 to 255) with the
// word shuffle and the random source; every other byte passes unchanged.
#pragma once

#include <string_view>

#include "platform/text_form.h"
#include "shuffle.h"
#include "streams/text_stream.h"

// How a mode of the program ended: the encoder's, the backup's and the
// usage text's.
enum class ModeOutcome {
    done,
    openFailed,   // reported; the run ends without its closing lines
    writeFailed,  // reported; the destination keeps a clean beginning
};

// What happens to a text of the code pages from its first byte 26 on. (A
// UTF-8 text has no end mark: a byte 26 is a byte like any other.)
enum class TextEnd {
    dropRest,  // the byte 26 ends the text
    keepRest,  // the byte 26 and all after it are copied unchanged
};

// The messages for a file that cannot be opened: for reading, or for
// writing.
void reportUnreadable(std::string_view name);
void reportUnwritable(std::string_view name);

// Encodes the open source into the open destination, announcing the start
// (the source's name is the one the message gives). True once the whole text
// has left the program into the file that the destination's name still
// leads to; false, with nothing reported, when a write failed or the name
// leads elsewhere. Both streams stay open.
bool encodeText(TextStream& source, TextStream& destination, WordShuffler& shuffler,
                TextEnd textEnd = TextEnd::dropRest, TextForm form = TextForm::codePages);
// Closes a destination that is still open, polled: false when the close
// reports a lost write.
bool closeWritten(TextStream& destination);
void reportWriteFailure(std::string_view name);
void reportSuccess(std::string_view destinationName);

// Opens the source and then the destination by name and encodes the one into
// the other, shuffling with `shuffler` (the program passes the process's
// random source; a test may pass one with any kernel). An opening that fails
// is reported, and gives openFailed. Success is announced once the
// destination is closed.
ModeOutcome encodeFile(std::string_view sourceName, std::string_view destinationName, WordShuffler shuffler,
                       TextEnd textEnd = TextEnd::dropRest, TextForm form = TextForm::codePages);
