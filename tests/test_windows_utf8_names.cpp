// slovotasovalka-utf8 on Windows: names that the ANSI code page may lack
// reach their files in both modes, lone surrogates name none, and the
// console lines, redirected, are UTF-8 with CR LF. The main program keeps
// to the ANSI code page. The test runs windows_utf8_names_* repeat these
// under other ANSI code pages.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "expected_output.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string text = "Перемешивание букв внутри длинных слов\r\nи ещё одна строка\r\n";

std::string converted(const std::wstring& name, UINT codePage) {
    const int size = static_cast<int>(name.size());
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* const unknown = codePage == CP_UTF8 ? nullptr : "?";
    const int length = ::WideCharToMultiByte(codePage, flags, name.data(), size, nullptr, 0, unknown, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, name.data(), size, bytes.data(), length, unknown, nullptr);
    return bytes;
}

std::string utf8(const std::wstring& name) { return converted(name, CP_UTF8); }
// As the main program gets the name: what the ANSI code page lacks is "?".
std::string ansi(const std::wstring& name) { return converted(name, CP_ACP); }

std::string readWide(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeWide(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::wstring, std::string> filesIn(const fs::path& folder) {
    std::map<std::wstring, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().native()] = readWide(entry.path());
    return files;
}

std::wstring quoted(const std::wstring& name) { return L"\"" + name + L"\""; }

// The code page that the run is meant to have, when a test run sets one.
void checkAnsiCodePage() {
    if (const char* expected = std::getenv("SLOVO_EXPECT_ACP")) {
        ASSERT_EQ(std::to_string(::GetACP()), expected);
    }
}

}  // namespace

TEST(Utf8Names, ReachTheirFilesInBothModes) {
    checkAnsiCodePage();
    SCOPED_TRACE("ANSI code page " + std::to_string(::GetACP()));
    const std::wstring names[] = {L"r\u00e9sum\u00e9 \u2713 \u6587\u5b57.txt",
                                  L"\u043c\u043e\u0439 \u0440\u0430\u0441\u0441\u043a\u0430\u0437.txt"};
    for (const bool utf8Program : {true, false}) {
        // Each program gets the text in its own form.
        const std::string source = utf8Program ? text : cp1251(text);
        const auto scrambled = [&](const std::string& bytes) {
            return scrambles(utf8Program ? cp1251(bytes) : bytes, cp1251(text));
        };
        for (const std::wstring& name : names) {
            for (const bool inPlace : {false, true}) {
                SCOPED_TRACE((utf8Program ? "slovotasovalka-utf8, " : "slovotasovalka, ") + utf8(name) +
                             (inPlace ? ", in place" : ", two files"));
                ScratchDir dir;
                const std::wstring destination = inPlace ? name : L"new " + name;
                const std::wstring loaded = inPlace ? name + L".bak" : name;
                writeWide(dir.path() / name, source);
                if (!fs::exists(dir.path() / name))
                    GTEST_SKIP() << "Wine cannot spell the name on this host: its locale is missing";
                const std::map<std::wstring, std::string> before = filesIn(dir.path());
                const std::wstring line =
                    L"slovotasovalka.exe " + quoted(name) + (inPlace ? L"" : L" " + quoted(destination));

                const RunResult run =
                    runWithCommandLine(programFile(utf8Program), line, {.workingDirectory = bytesOf(dir.path())});

                // The main program cannot name what the ANSI code page lacks.
                if (!utf8Program && ansi(name).find('?') != std::string::npos) {
                    EXPECT_EQ(run.output, bannerLines + sourceOpenFailure(ansi(name)));
                    EXPECT_EQ(run.exitStatus, 1);
                    EXPECT_EQ(filesIn(dir.path()), before);
                    continue;
                }
                EXPECT_EQ(run.output, utf8Program ? successOutput(utf8(loaded), utf8(destination), utf8Console)
                                                  : successOutput(ansi(loaded), ansi(destination)));
                EXPECT_EQ(run.exitStatus, 0);
                const std::map<std::wstring, std::string> after = filesIn(dir.path());
                ASSERT_EQ(after.size(), 2u);
                EXPECT_EQ(after.at(loaded), source);
                ASSERT_TRUE(after.count(destination));
                EXPECT_TRUE(scrambled(after.at(destination)));
            }
        }
    }
}

// A lone surrogate is no character: in UTF-8 it would be U+FFFD, a
// character of its own that may name an existing file. It becomes "?", as
// a character that the ANSI code page lacks does for the main program.
TEST(Utf8Names, LoneSurrogateNamesNoFile) {
    checkAnsiCodePage();
    const struct {
        const char* label;
        std::wstring arguments;
        bool sourceRefused;
    } cases[] = {
        {"source", L"a\xD800.txt d.txt", true},
        {"destination", L"input.txt a\xDC00.txt", false},
        {"in place", L"a\xD800.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        writeWide(dir.path() / L"input.txt", text);
        // Where the system lets a file be named with U+FFFD.
        writeWide(dir.path() / L"a\uFFFD.txt", text);
        writeWide(dir.path() / L"a\uFFFD.txt.bak", text);
        const std::map<std::wstring, std::string> before = filesIn(dir.path());

        const RunResult run = runWithCommandLine(programFile(true), L"slovotasovalka-utf8.exe " + c.arguments,
                                                 {.workingDirectory = bytesOf(dir.path())});

        EXPECT_EQ(run.output,
                  bannerOf(utf8Console) + (c.sourceRefused ? sourceOpenFailure("a?.txt", utf8Console)
                                                           : destinationOpenFailure("a?.txt", utf8Console)));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}
