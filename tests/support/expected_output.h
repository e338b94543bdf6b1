// What the program is expected to write: its console lines, and the checks
// that tell a scrambled text from a damaged one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "scrambling_check.h"

namespace test_support {

// How a program's console spells its texts and ends its lines: code page
// 866 and CR LF (slovotasovalka), or UTF-8 and the system's line end
// (slovotasovalka-utf8). Names go out as their bytes in both.
struct ConsoleSpelling {
    std::string (*spell)(std::string_view utf8);
    std::string lineEnd;
};
extern const ConsoleSpelling codePageConsole;
extern const ConsoleSpelling utf8Console;

// One console line: the text and the line end.
std::string consoleLine(std::string_view utf8, const ConsoleSpelling& console = codePageConsole);

std::string bannerOf(const ConsoleSpelling& console);
std::string closingOf(const ConsoleSpelling& console);
extern const std::string bannerLines;
extern const std::string closingLines;

// Messages that carry a file name: the name goes out as the bytes given.
std::string loadedLine(const std::string& source, const ConsoleSpelling& console = codePageConsole);
std::string successLines(const std::string& destination, const ConsoleSpelling& console = codePageConsole);
// The whole console output of a two-file run that succeeds with nothing on
// standard output but the messages.
std::string successOutput(const std::string& source, const std::string& destination,
                          const ConsoleSpelling& console = codePageConsole);
std::string sourceOpenFailure(const std::string& source, const ConsoleSpelling& console = codePageConsole);
std::string destinationOpenFailure(const std::string& destination, const ConsoleSpelling& console = codePageConsole);
std::string writeFailure(const std::string& destination, const ConsoleSpelling& console = codePageConsole);
// After a write failure in place: where the text is kept.
std::string keptBackupLine(const std::string& backup, const ConsoleSpelling& console = codePageConsole);

// The fatal report's first words, up to where the failing check's location goes.
std::string fatalReportStart(unsigned number);
// Whether `output` is the fatal report and nothing else: the number and the
// failing check's location, the location again, the callers' locations, an
// empty line, each line ended by `lineEnd`. Locations change with every
// build: only their form counts.
// `callers`, when given, are the locations that the first caller lines must
// name, innermost first.
testing::AssertionResult isFatalReport(std::string_view output, unsigned number, std::string_view lineEnd = "\r\n",
                                       const std::vector<std::string>& callers = {});

// Whether `result` can be the first result.size() bytes of what the encoder
// makes of `text`: separators in place; in every word the first letter and
// the last two letters in place and the letters between them rearranged.
testing::AssertionResult scramblesBeginningOf(std::string_view result, std::string_view text);
// The same for the whole text.
testing::AssertionResult scrambles(std::string_view result, std::string_view text);
// The same for a UTF-8 text, whose letters are two bytes each: the first
// bytes, or the whole.
testing::AssertionResult scramblesBeginningOfUtf8(std::string_view result, std::string_view text);
testing::AssertionResult scramblesUtf8(std::string_view result, std::string_view text);
// Whether `result` can be the first result.size() bytes, or is the whole, of
// what a run that keeps the rest of a text makes of `source`: scrambled up to
// its first byte 26 and unchanged from there on.
// Whether `output` is the whole console output of a run whose destination
// is standard output: the banner, the loading line naming `source`, a
// scrambling of `original`, the success lines and the closing lines.
testing::AssertionResult carriesScrambledText(std::string_view output, const std::string& source,
                                              std::string_view original);
testing::AssertionResult beginsEncodingOf(std::string_view result, std::string_view source);
testing::AssertionResult isEncodingOf(std::string_view result, std::string_view source);

}  // namespace test_support
