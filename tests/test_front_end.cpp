// The banner, usage text and closing lines, byte for byte.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "test_support.h"

using namespace test_support;

TEST(FrontEnd, NoArgumentsPrintsBannerUsageAndClosingLines) {
    ScratchDir dir;
    const RunResult run = runProgram({}, {.workingDirectory = dir.path().string()});
    // The last call's two adjacent literals join into a single line, so no line end is expected
    // between the sentences.
    const std::string usage =
        consoleLine("Параметры программы:") +
        consoleLine("slovotasovalka.exe <исходный файл с нормальным текстом> [<файл для записи нового текста>]") +
        consoleLine("Текст берется из файла f1, кодируется и помещается в новый файл (f2)") +
        consoleLine(
            "Если последний параметр не задан то текст после переобразования помещается в исходный файл (f1). "
            "Разумеется создается bak-файл :-)");
    EXPECT_EQ(run.output, bannerLines + usage + closingLines);
    EXPECT_EQ(run.exitStatus, 0);
    // No argument differs from one empty name, which would leave a ".bak" in this folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FrontEnd, ThreeOrMoreArgumentsDoNothingBeyondBannerAndClosing) {
    ScratchDir dir;
    // Three is the first count past the one-name and two-file modes; four shows that larger counts
    // end the same way.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"a", "b", "c", "d"}}) {
        const RunResult run = runProgram(arguments, {.workingDirectory = dir.path().string()});
        EXPECT_EQ(run.output, bannerLines + closingLines);
        // No file "a" exists here, so a run that tried to open it as its source would exit with 1.
        EXPECT_EQ(run.exitStatus, 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
