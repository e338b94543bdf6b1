// Splitting a command line that arrives as one string (as on Windows) into
// its items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The items of the line, the program's own name first. Outside quotes the
// bytes 1 to 32 separate items; a double or a single quote opens and closes
// a stretch in which they do not, and is itself dropped (inside a stretch of
// the other kind it is an ordinary byte); two like quotes in a row, where
// the first would open or close a stretch, are dropped and change nothing,
// but make an item exist, so that "" alone is an empty item.
std::vector<std::string> splitCommandLine(std::string_view line);
