// slovotasovalka-utf8: the same runs as slovotasovalka's, on UTF-8 texts,
// with UTF-8 console lines ended as the system ends its lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "expected_output.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Runs the UTF-8 program on files in a scratch folder and checks its console output, its exit
// status and the bytes left on disk. The expected output comes from the shared helpers, given this
// console spelling so that they build UTF-8 lines. Each test that needs files writes them first,
// runs the program once per folder, then reads them back, so no case sees what another left.
const ConsoleSpelling& console = utf8Console;

// Letters next to Ё, other scripts, a byte-order mark, a byte 26, invalid
// and cut sequences, and every kind of line end.
const std::string mixedText =
    "\xEF\xBB\xBF"
    "Перемешивание букв в словах, ёлочка ещё.\r\n"
    "résumé ✓ 文字 \x1A достопримечательность\n"
    "Съешь же ещё этих мягких французских булок\r"
    "\xD0 обрыв \xD1\x90 и \xC0\xFF\n\rконец";

// The scratch folder is the working directory, so tests pass bare file names and expect the same
// bare names in the messages.
RunResult runUtf8(const std::vector<std::string>& arguments, const ScratchDir& dir) {
    return runProgram(arguments, {.utf8 = true, .workingDirectory = dir.path().string()});
}

TEST(Utf8Companion, UsageNamesTheCompanion) {
    const RunResult run = runProgram({}, {.utf8 = true});
    EXPECT_EQ(
        run.output,
        bannerOf(console) + consoleLine("Параметры программы:", console) +
            consoleLine("slovotasovalka-utf8 <исходный файл с нормальным текстом> [<файл для записи нового текста>]",
                        console) +
            consoleLine("Текст берется из файла f1, кодируется и помещается в новый файл (f2)", console) +
            consoleLine("Если последний параметр не задан то текст после переобразования помещается в "
                        "исходный файл (f1). Разумеется создается bak-файл :-)",
                        console) +
            closingOf(console));
    EXPECT_EQ(run.exitStatus, 0);
    // Three names are too many: the banner and closing lines come without the usage text, unlike a
    // run with no names.
    EXPECT_EQ(runProgram({"a", "b", "c"}, {.utf8 = true}).output, bannerOf(console) + closingOf(console));
}

TEST(Utf8Companion, TwoFilesKeepEveryByteButTheLettersOrder) {
    ScratchDir dir;
    writeFile(dir.file("source.txt"), mixedText);

    const RunResult run = runUtf8({"source.txt", "dest.txt"}, dir);

    EXPECT_EQ(run.output, successOutput("source.txt", "dest.txt", console));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(scramblesUtf8(readFile(dir.file("dest.txt")), mixedText));
    // The text has many long words, so a plain copy would mean that nothing was encoded.
    EXPECT_NE(readFile(dir.file("dest.txt")), mixedText) << "no word was scrambled";
    EXPECT_EQ(readFile(dir.file("source.txt")), mixedText);
}

// The backup is the file byte for byte, and the file is rewritten as the
// two-file mode writes it: line ends, long lines and byte 26 as they were.
TEST(Utf8Companion, InPlaceKeepsAByteExactBackup) {
    // Size counts bytes, not letters: the phrase takes 28 bytes in UTF-8, so 36 repeats give a
    // line of 1008 bytes.
    std::string longLine;
    while (longLine.size() < 1000) longLine += "длинная строка ";
    // The last two texts hold no letters, so there is nothing to reorder: bare line ends in mixed
    // order, and an empty file.
    for (const std::string& text : {mixedText, longLine + "\n" + longLine, std::string("\n\r\n\r"), std::string()}) {
        SCOPED_TRACE(text.size());
        ScratchDir dir;
        writeFile(dir.file("notes.txt"), text);

        const RunResult run = runUtf8({"notes.txt"}, dir);

        // In place, the backup is the first name reported and the original name is the
        // destination.
        EXPECT_EQ(run.output, successOutput("notes.txt.bak", "notes.txt", console));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(readFile(dir.file("notes.txt.bak")), text);
        EXPECT_TRUE(scramblesUtf8(readFile(dir.file("notes.txt")), text));
    }
}

// Refusals and failures come in the same words, in UTF-8, and change nothing.
TEST(Utf8Companion, FailuresAreReportedInUtf8) {
    const std::string text = "Перемешивание букв\n";
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string message;
    };
    // Cases with two names test the two-file mode, those with one name the in-place mode. Each
    // expects the message for the one name that cannot be opened.
    for (const Case& c :
         {Case{"missing source", {"missing.txt", "dest.txt"}, sourceOpenFailure("missing.txt", console)},
          Case{"missing file in place", {"missing.txt"}, sourceOpenFailure("missing.txt", console)},
          Case{"folder as destination", {"notes.txt", "folder"}, destinationOpenFailure("folder", console)},
          Case{"source as destination", {"notes.txt", "notes.txt"}, destinationOpenFailure("notes.txt", console)},
          Case{"backup name that is a folder", {"notes.txt"}, destinationOpenFailure("notes.txt.bak", console)}}) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        writeFile(dir.file("notes.txt"), text);
        fs::create_directory(dir.path() / "folder");
        // Only in-place runs get a folder in the backup's place. It blocks notes.txt alone; the
        // missing.txt case fails on its source whatever this folder is called.
        if (c.arguments.size() == 1) fs::create_directory(dir.path() / "notes.txt.bak");

        const RunResult run = runUtf8(c.arguments, dir);

        EXPECT_EQ(run.output, bannerOf(console) + c.message);
        EXPECT_EQ(run.exitStatus, 1);
        // This matters most when the source is also the destination: opening it for writing before
        // the refusal would already have emptied it.
        EXPECT_EQ(readFile(dir.file("notes.txt")), text);
        // The missing-source case names dest.txt, so a destination created before the source was
        // opened would show up here.
        EXPECT_FALSE(fs::exists(dir.path() / "dest.txt"));
    }
}

#ifndef _WIN32
TEST(Utf8Companion, BackupNameThatIsALinkIsRefused) {
    ScratchDir dir;
    writeFile(dir.file("notes.txt"), "Перемешивание букв\n");
    writeFile(dir.file("other.txt"), "other text");
    // A relative link target is resolved from the link's own folder, so this points to the
    // other.txt written above.
    fs::create_symlink("other.txt", dir.path() / "notes.txt.bak");

    const RunResult run = runUtf8({"notes.txt"}, dir);

    EXPECT_EQ(run.output, bannerOf(console) + destinationOpenFailure("notes.txt.bak", console));
    EXPECT_EQ(run.exitStatus, 1);
    // Writing the backup through the link would have replaced these bytes with those of notes.txt.
    EXPECT_EQ(readFile(dir.file("other.txt")), "other text");
    EXPECT_EQ(readFile(dir.file("notes.txt")), "Перемешивание букв\n");
}
#endif

}  // namespace
