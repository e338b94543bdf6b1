// The banner, usage text and closing lines, byte for byte.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace test_support;

namespace {

std::string line(std::string_view utf8) { return cp866(utf8) + "\r\n"; }

const std::string banner = std::string(19, ' ') + line("Словотасовалка") + line("Перемешивание букв в словах, версия 1.0");
const std::string closing =
    "\r\n" + line("Спасибо что пользуетесь ПО от Vormalt-software. Жду ваших отзывов. Пишите! "
                  "slovotasovalka@example.org");

}  // namespace

TEST(FrontEnd, NoArgumentsPrintsBannerUsageAndClosingLines) {
    ScratchDir dir;
    const RunResult run = runProgram({}, {.workingDirectory = dir.path().string()});
    const std::string usage =
        line("Параметры программы:") +
        line("slovotasovalka.exe <исходный файл с нормальным текстом> [<файл для записи нового текста>]") +
        line("Текст берется из файла f1, кодируется и помещается в новый файл (f2)") +
        line("Если последний параметр не задан то текст после переобразования помещается в исходный файл (f1). "
             "Разумеется создается bak-файл :-)");
    EXPECT_EQ(run.output, banner + usage + closing);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FrontEnd, ThreeOrMoreArgumentsDoNothingBeyondBannerAndClosing) {
    ScratchDir dir;
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"a", "b", "c", "d"}}) {
        const RunResult run = runProgram(arguments, {.workingDirectory = dir.path().string()});
        EXPECT_EQ(run.output, banner + closing);
        EXPECT_EQ(run.exitStatus, 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FrontEnd, TitleLineIs33BytesBeforeItsLineEnd) {
    const RunResult run = runProgram({"x", "y", "z"});
    ASSERT_GE(run.output.size(), 35u);
    EXPECT_EQ(run.output.substr(33, 2), "\r\n");
    EXPECT_EQ(run.output.find("\r\n"), 33u);
}
