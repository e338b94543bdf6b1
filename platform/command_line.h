// Splitting a command line that arrives as one string (as on Windows) into
// its items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The items of the line, the program's own name first. The name is found as
// Windows finds it: when the line starts with a double quote, up to the
// next one (or the end), otherwise up to the first blank or tab; it may be
// empty. The rest is split into the arguments: outside quotes the bytes 1
// to 32 separate them; a double or a single quote opens and closes a stretch
// in which they do not, and is itself dropped (inside a stretch of the other
// kind it is an ordinary byte); two like quotes in a row, where the first
// would open or close a stretch, are dropped and change nothing, but make an
// argument exist, so that "" alone is an empty argument.
std::vector<std::string> splitCommandLine(std::string_view line);
