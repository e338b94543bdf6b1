#include "in_place.h"

// The in-place mode is not built yet: with one name the program does nothing
// beyond its banner and closing lines.
EncodeOutcome encodeInPlace(std::string_view) { return EncodeOutcome::done; }
