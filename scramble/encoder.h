// The text encoder: copies a text file, shuffling the inside of every word of
// Cyrillic letters (bytes 192 to 255); every other byte passes unchanged.
#pragma once

#include <string_view>

#include "pick_tree.h"
#include "random_source.h"

enum class EncodeOutcome {
    done,
    openFailed,   // reported; the run ends without its closing lines
    writeFailed,  // reported; the destination keeps a clean beginning
};

// What happens to the source from its first byte 26 on.
enum class TextEnd {
    dropRest,  // the byte 26 ends the text
    keepRest,  // the byte 26 and all after it are copied unchanged
};

// Tests and fuzzing pass each picker the build has; the program uses the fastest.
EncodeOutcome encodeFile(std::string_view sourceName, std::string_view destinationName, RandomSource& random,
                         TextEnd textEnd = TextEnd::dropRest,
                         const pick_tree::Picker& picker = pick_tree::bestPicker());
