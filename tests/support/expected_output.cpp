/*
 * Builds the console text that a run should produce and judges real output against it. The message
 * builders put their fixed words through the console's `spell` and join file names untouched;
 * successOutput strings their results together in the order of a run. The checks return a gtest
 * assertion that carries the reason for a failure. Those on scrambled or encoded text leave the
 * comparison to the functions whose names end in Fault and wrap the text that comes back.
 */
#include "expected_output.h"

#include <vector>

#include "frontend/version.h"
#include "scrambling_check.h"
#include "test_support.h"

namespace test_support {

const ConsoleSpelling codePageConsole{cp866, "\r\n"};
#ifdef _WIN32
// The text handed in is UTF-8 already, so spelling it is a plain copy. A lambda without captures
// converts to the function pointer that `spell` is; one with captures would not compile here.
const ConsoleSpelling utf8Console{[](std::string_view utf8) { return std::string(utf8); }, "\r\n"};
#else
const ConsoleSpelling utf8Console{[](std::string_view utf8) { return std::string(utf8); }, "\n"};
#endif

std::string consoleLine(std::string_view utf8, const ConsoleSpelling& console) {
    return console.spell(utf8) + console.lineEnd;
}

std::string bannerOf(const ConsoleSpelling& console) {
    // The indent is ASCII, the same bytes in both spellings, so it can stay outside consoleLine.
    // SLOVO_VERSION is joined to the literal at compile time, so it must be a string literal
    // itself, made of characters that `spell` accepts: cp866 throws on one it has no place for.
    return std::string(19, ' ') + consoleLine("Словотасовалка", console) +
           consoleLine("Перемешивание букв в словах, версия " SLOVO_VERSION, console);
}
std::string closingOf(const ConsoleSpelling& console) {
    // The line before has its own end already, so this first line end shows as an empty line.
    return console.lineEnd + consoleLine(
                                 "Спасибо что пользуетесь ПО от Vormalt-software. Жду ваших отзывов. Пишите! "
                                 "slovotasovalka@example.org",
                                 console);
}

// These two are computed at program start from codePageConsole, which must therefore stay defined
// above them: within one source file such objects are initialised from top to bottom.
const std::string bannerLines = bannerOf(codePageConsole);
const std::string closingLines = closingOf(codePageConsole);

std::string loadedLine(const std::string& source, const ConsoleSpelling& console) {
    // The name skips `spell` because it may be in any encoding: cp866 would throw on bytes that
    // are not the UTF-8 it expects, and would change the letters of a name that is.
    return console.spell("Файл ") + source + console.spell(" загружен. Идет кодировка...") + console.lineEnd;
}
std::string successLines(const std::string& destination, const ConsoleSpelling& console) {
    // The first line end gives an empty line after the loading line. Where the text itself goes to
    // standard output, it comes right after the text's last byte instead.
    return console.lineEnd + console.spell("Кодировка успешно завершена. Новый вариант текста помещен в файл ") +
           destination + console.lineEnd;
}

std::string successOutput(const std::string& source, const std::string& destination, const ConsoleSpelling& console) {
    return bannerOf(console) + loadedLine(source, console) + successLines(destination, console) + closingOf(console);
}
std::string sourceOpenFailure(const std::string& source, const ConsoleSpelling& console) {
    return console.spell("Ошибка открытия файла. Файл ") + source + console.spell(" не существует.") + console.lineEnd;
}
std::string destinationOpenFailure(const std::string& destination, const ConsoleSpelling& console) {
    return console.spell("Невозможно открыть файл ") + destination + console.spell(" для записи") + console.lineEnd;
}
std::string writeFailure(const std::string& destination, const ConsoleSpelling& console) {
    return console.spell("Ошибка записи в файл ") + destination + console.lineEnd;
}

std::string keptBackupLine(const std::string& backup, const ConsoleSpelling& console) {
    return console.spell("Исходный текст сохранен в файле ") + backup + console.lineEnd;
}

std::string fatalReportStart(unsigned number) { return "Runtime error " + std::to_string(number) + " at $"; }

// For number 103 the shortest report that passes is "Runtime error 103 at $0040A1B2", "
// $0040A1B2" and an empty line, each with its line end. Caller lines, in the form of the second
// line, stand before the empty one.
testing::AssertionResult isFatalReport(std::string_view output, unsigned number, std::string_view lineEnd,
                                       const std::vector<std::string>& callers) {
    const std::string first = fatalReportStart(number);
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    // Only pieces closed by a line end are collected, so `from` stops right behind the last one.
    // Whatever is left after it is an unfinished line, which the first check below rejects. The
    // pieces are views into `output`, not copies. `lineEnd` must not be empty, or the search would
    // stay in place.
    for (std::size_t end; (end = output.find(lineEnd, from)) != std::string_view::npos; from = end + lineEnd.size())
        lines.push_back(output.substr(from, end - from));
    const auto isLocation = [](std::string_view digits) {
        return digits.size() == 8 && digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
    };
    if (from != output.size()) return testing::AssertionFailure() << "ends without a line end: " << output;
    if (lines.size() < 3) return testing::AssertionFailure() << "has fewer than 3 lines: " << output;
    // The prefix is tested first, so that substr starts inside the line.
    if (!lines[0].starts_with(first) || !isLocation(lines[0].substr(first.size())))
        return testing::AssertionFailure() << "has a wrong first line: " << lines[0];
    if (lines[1] != "  $" + std::string(lines[0].substr(first.size())))
        return testing::AssertionFailure() << "does not repeat the location on line 2";
    // The last line is left out here: it has to be the empty one, which is checked next.
    for (std::size_t i = 2; i + 1 < lines.size(); ++i)
        if (!lines[i].starts_with("  $") || !isLocation(lines[i].substr(3)))
            return testing::AssertionFailure() << "has a wrong caller line: " << lines[i];
    if (!lines.back().empty()) return testing::AssertionFailure() << "does not end with an empty line";
    // Three lines are not callers: the first, the repeated location and the empty end. With two
    // expected callers the report needs at least five lines, which also keeps the index 2 + i
    // below within range. Further callers are allowed.
    if (lines.size() < 3 + callers.size())
        return testing::AssertionFailure() << "names fewer than " << callers.size() << " callers";
    for (std::size_t i = 0; i < callers.size(); ++i)
        if (lines[2 + i] != "  $" + callers[i])
            return testing::AssertionFailure()
                   << "names caller " << i + 1 << " as " << lines[2 + i] << ", not $" << callers[i];
    return testing::AssertionSuccess();
}

namespace {

testing::AssertionResult asAssertion(const std::string& fault) {
    // An empty string means that no fault was found.
    if (fault.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << fault;
}

}  // namespace

testing::AssertionResult scramblesBeginningOf(std::string_view result, std::string_view text) {
    return asAssertion(scramblingFault(result, text));
}

testing::AssertionResult scrambles(std::string_view result, std::string_view text) {
    return asAssertion(wholeScramblingFault(result, text));
}

testing::AssertionResult scramblesBeginningOfUtf8(std::string_view result, std::string_view text) {
    return asAssertion(utf8ScramblingFault(result, text));
}

testing::AssertionResult scramblesUtf8(std::string_view result, std::string_view text) {
    return asAssertion(wholeUtf8ScramblingFault(result, text));
}

testing::AssertionResult carriesScrambledText(std::string_view output, const std::string& source,
                                              std::string_view original) {
    const std::string head = bannerLines + loadedLine(source);
    // The destination's name is empty in the success line when the text goes to standard output.
    const std::string tail = successLines("") + closingLines;
    // The length is compared first because head and tail could otherwise overlap in a short
    // output, and the subtraction below would wrap around.
    if (output.size() < head.size() + tail.size() || !output.starts_with(head) || !output.ends_with(tail))
        return testing::AssertionFailure() << "the messages around the text differ: " << output;
    return scrambles(output.substr(head.size(), output.size() - head.size() - tail.size()), original);
}

testing::AssertionResult beginsEncodingOf(std::string_view result, std::string_view source) {
    return asAssertion(encodingFault(result, source));
}

testing::AssertionResult isEncodingOf(std::string_view result, std::string_view source) {
    return asAssertion(wholeEncodingFault(result, source));
}

}  // namespace test_support
