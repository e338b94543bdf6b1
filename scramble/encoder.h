// The scramble layer's entry: the text encoder copies a text file, shuffling
// the inside of every word of Cyrillic letters (bytes 192 to 255) with the
// word shuffle and the random source; every other byte passes unchanged.
#pragma once

#include <string_view>

#include "shuffle.h"
#include "streams/text_stream.h"

// How a mode of the program ended: the encoder's, the backup's and the
// usage text's.
enum class ModeOutcome {
    done,
    openFailed,   // reported; the run ends without its closing lines
    writeFailed,  // reported; the destination keeps a clean beginning
};

// What happens to the source from its first byte 26 on.
enum class TextEnd {
    dropRest,  // the byte 26 ends the text
    keepRest,  // the byte 26 and all after it are copied unchanged
};

// How a run opens the file it writes: as any file, or as a copy of the file
// it reads, which must grant no more access than that file does.
enum class Destination { anyFile, copyOfSource };

// Opens `source` for reading and then `destination` for writing. A failure
// is reported in the run's words, what was opened is closed, and the result
// is false: the run must end with openFailed.
bool openSourceAndDestination(TextStream& source, TextStream& destination, Destination kind = Destination::anyFile);

// Two files that the run had open before and let go, as they were then.
struct SeenFiles {
    FileState source;
    FileState destination;
};

// Encodes the source into the destination, shuffling with `shuffler` (the
// program passes the process's random source with the fastest picker; a
// test may pass any kernel and picker). With
// `seen`, each file is opened only while it is still the file seen,
// unchanged; otherwise it counts as a file that cannot be opened.
ModeOutcome encodeFile(std::string_view sourceName, std::string_view destinationName, WordShuffler shuffler,
                       TextEnd textEnd = TextEnd::dropRest, const SeenFiles* seen = nullptr);
