// Command lines exactly as Windows hands them to the program: names that the
// ANSI code page has no place for, a program in a folder with a single quote
// in its name, and quoting that the lines the other tests build from a list
// never hold.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "expected_output.h"
#include "sample_texts.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string text = cp1251(pangram) + "\r\n";
const std::string standardInputText = cp1251(longWords) + "\r\n";
const std::string othersText = "Another file: its bytes must stay as they are.\r\n";

// A name in the ANSI code page, as the program gets it (what the code page
// lacks is "?") or as a best fit would make it.
std::string ansi(const std::wstring& name, bool bestFit) {
    const DWORD flags = bestFit ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* const unknown = bestFit ? nullptr : "?";
    const int size = static_cast<int>(name.size());
    const int length = ::WideCharToMultiByte(CP_ACP, flags, name.data(), size, nullptr, 0, unknown, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, name.data(), size, bytes.data(), length, unknown, nullptr);
    return bytes;
}

bool outsideCodePage(const std::wstring& name) { return ansi(name, false).find('?') != std::string::npos; }

// The first of the letters that the ANSI code page has no place for.
std::wstring firstOutside(const std::wstring& letters) {
    for (const wchar_t letter : letters)
        if (outsideCodePage(std::wstring(1, letter))) return std::wstring(1, letter);
    return {};
}

// é and ï have no place in code page 1251, a Russian Windows's; where the
// code page holds them (1252, Wine's default), ē and ī stand in. Each has a
// best fit: e and i.
const std::wstring e = firstOutside(L"\u00e9\u0113");
const std::wstring i = firstOutside(L"\u00ef\u012b");

// Files by their UTF-16 names, which the ANSI code page may not hold.
std::string readWide(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool writeWide(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

// The files in the folder, by name, with their bytes.
std::map<std::wstring, std::string> filesIn(const fs::path& folder) {
    std::map<std::wstring, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().filename().native()] = readWide(entry.path());
    return files;
}

enum class Outcome { encoded, sourceRefused, destinationRefused };

struct LineCase {
    const char* label;
    std::wstring line;  // the whole command line, the program's name first
    Outcome outcome;
    std::wstring source;       // "" is standard input
    std::wstring destination;  // for a refused source, unused
    // Names outside the code page, each with a file of its best-fit name
    // beside it, which an old program would have used instead.
    std::vector<std::wstring> outsideNames = {};
    // More files that the run must leave alone.
    std::vector<std::wstring> bystanders = {};
};

}  // namespace

// The program is a copy in a folder named "don't"; it is started in the
// folder above, which holds a.txt (the text), input.txt (standard input) and
// the files that must not be touched.
TEST(ExactCommandLine, GivesEachNameAsWritten) {
    const LineCase cases[] = {
        {"é in a destination",
         L"slovotasovalka.exe a.txt r" + e + L"sum" + e + L".txt",
         Outcome::destinationRefused,
         L"a.txt",
         L"r" + e + L"sum" + e + L".txt",
         {L"r" + e + L"sum" + e + L".txt"}},
        {"ï in place",
         L"slovotasovalka.exe na" + i + L"ve.txt",
         Outcome::sourceRefused,
         L"na" + i + L"ve.txt",
         L"",
         {L"na" + i + L"ve.txt"}},
        {"Kazakh letter in a destination",
         L"slovotasovalka.exe a.txt \u04d9\u043b\u0435\u043c.txt",
         Outcome::destinationRefused,
         L"a.txt",
         L"\u04d9\u043b\u0435\u043c.txt",
         {L"\u04d9\u043b\u0435\u043c.txt"}},
        // A best fit makes them double quotes, around one name to encode in place.
        {"full-width quotation marks around two names",
         L"slovotasovalka.exe \uff02a.txt d.txt\uff02",
         Outcome::sourceRefused,
         L"\uff02a.txt",
         L"",
         {},
         {L"a.txt d.txt"}},
        {"program in a folder with a single quote", L"don't\\slovotasovalka.exe a.txt d.txt", Outcome::encoded,
         L"a.txt", L"d.txt"},
        {"the same with a single-quoted name",
         L"don't\\slovotasovalka.exe a.txt 'b c.txt'",
         Outcome::encoded,
         L"a.txt",
         L"b c.txt",
         {},
         {L"c.txt"}},
        {"quoted program path with a single quote",
         L"\"don't\\slovotasovalka.exe\" a.txt 'b c.txt'",
         Outcome::encoded,
         L"a.txt",
         L"b c.txt",
         {},
         {L"c.txt"}},
        {"doubled double quotes add nothing", L"slovotasovalka.exe a.txt \"\"d.txt\"\"", Outcome::encoded, L"a.txt",
         L"d.txt"},
        {"doubled single quote in a stretch",
         L"slovotasovalka.exe a.txt 'it''s.txt'",
         Outcome::encoded,
         L"a.txt",
         L"its.txt",
         {},
         {L"it's.txt"}},
        {"unclosed quote runs to the end",
         L"slovotasovalka.exe a.txt \"d e.txt",
         Outcome::encoded,
         L"a.txt",
         L"d e.txt",
         {},
         {L"d"}},
        {"tabs between the names", L"slovotasovalka.exe\ta.txt\td.txt", Outcome::encoded, L"a.txt", L"d.txt"},
        {"'' for standard input", L"slovotasovalka.exe '' d.txt", Outcome::encoded, L"", L"d.txt"},
    };
    ASSERT_FALSE(e.empty() || i.empty()) << "the ANSI code page holds every letter offered";

    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        fs::create_directory(dir.path() / L"don't");
        const fs::path program = dir.path() / L"don't" / L"slovotasovalka.exe";
        fs::copy_file(programFile(), program);
        std::map<std::wstring, std::string> before{{L"a.txt", text}, {L"input.txt", standardInputText}};
        for (const std::wstring& name : c.outsideNames) {
            ASSERT_TRUE(outsideCodePage(name));
            // A best fit that keeps a "?" names no file that could exist.
            const std::string bestFit = ansi(name, true);
            if (bestFit.find_first_of("?\"") != std::string::npos) continue;
            before[pathOf(bestFit).native()] = othersText;
        }
        for (const std::wstring& name : c.bystanders) before[name] = othersText;
        for (const auto& [name, bytes] : before) writeFile(bytesOf(dir.path() / name), bytes);

        const RunResult run = runWithCommandLine(
            program, c.line,
            {.workingDirectory = bytesOf(dir.path()), .standardInput = bytesOf(dir.path() / L"input.txt")});

        std::map<std::wstring, std::string> expected = before;
        const std::map<std::wstring, std::string> after = filesIn(dir.path());
        switch (c.outcome) {
        case Outcome::encoded: {
            EXPECT_EQ(run.output, bannerLines + loadedLine(ansi(c.source, false)) +
                                      successLines(ansi(c.destination, false)) + closingLines);
            EXPECT_EQ(run.exitStatus, 0);
            const std::string& original = c.source.empty() ? standardInputText : before.at(c.source);
            ASSERT_TRUE(after.count(c.destination));
            EXPECT_TRUE(scrambles(after.at(c.destination), original));
            expected[c.destination] = after.at(c.destination);
            break;
        }
        case Outcome::sourceRefused:
            EXPECT_EQ(run.output, bannerLines + sourceOpenFailure(ansi(c.source, false)));
            EXPECT_EQ(run.exitStatus, 1);
            break;
        case Outcome::destinationRefused:
            EXPECT_EQ(run.output, bannerLines + destinationOpenFailure(ansi(c.destination, false)));
            EXPECT_EQ(run.exitStatus, 1);
            break;
        }
        // No file changed, none made, none emptied but the destination.
        EXPECT_EQ(after, expected);
    }
}

// A lone surrogate has no place in any code page. A UTF-8 one would make it
// U+FFFD, a character of its own that may name an existing file; the name is
// one that no file may have instead, whatever the code page (the test run
// windows_utf8_command_line repeats this under UTF-8).
TEST(ExactCommandLine, LoneSurrogateNamesNoFile) {
    if (std::getenv("SLOVO_EXPECT_UTF8") != nullptr) {
        ASSERT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
    }
    SCOPED_TRACE("ANSI code page " + std::to_string(::GetACP()));
    struct Case {
        const char* label;
        std::wstring arguments;
        Outcome outcome;
        std::string refusedName;  // as the program prints it
    };
    const Case cases[] = {
        {"source", L"a\xD800.txt d.txt", Outcome::sourceRefused, "a?.txt"},
        {"destination", L"input.txt a\xDC00.txt", Outcome::destinationRefused, "a?.txt"},
        {"in place", L"a\xD800.txt", Outcome::sourceRefused, "a?.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        ASSERT_TRUE(writeWide(dir.path() / L"input.txt", standardInputText));
        // The names the lone surrogates would become, where the system lets
        // a file have them (Wine under a UTF-8 locale does not, and the
        // printed name shows whether U+FFFD was made).
        const std::pair<std::wstring, std::string> replaced[] = {{L"a\uFFFD.txt", text},
                                                                 {L"a\uFFFD.txt.bak", othersText}};
        for (const auto& [name, bytes] : replaced)
            if (!writeWide(dir.path() / name, bytes)) std::cout << "no file can be named with U+FFFD here\n";
        const std::map<std::wstring, std::string> before = filesIn(dir.path());

        const RunResult run = runWithCommandLine(programFile(), L"slovotasovalka.exe " + c.arguments,
                                                 {.workingDirectory = bytesOf(dir.path())});

        EXPECT_EQ(run.output,
                  bannerLines + (c.outcome == Outcome::sourceRefused ? sourceOpenFailure(c.refusedName)
                                                                     : destinationOpenFailure(c.refusedName)));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}
