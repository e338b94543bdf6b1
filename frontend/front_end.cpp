/*
 * Prints the banner, lets the number of arguments choose the work, and turns its outcome into the
 * exit status. The caller's random source goes by reference down to the encoding modes. A failed
 * opening ends the run before the closing lines; the other outcomes print them.
 */
#include "front_end.h"

#include "frontend/version.h"
#include "in_place.h"
#include "scramble/encoder.h"
#include "streams/console_text.h"
#include "streams/text_stream.h"

namespace {

constexpr int titleWidth = 33;
// Both failures give the same status, so the exit status alone does not tell them apart.
constexpr int openFailureStatus = 1;
constexpr int writeFailureStatus = 1;

void writeBanner() {
    writeField(consoleText<"Словотасовалка">(), titleWidth);
    writeLine(consoleOutput());
    checkStatus();
    writeMessage({consoleText<"Перемешивание букв в словах, версия " SLOVO_VERSION>()});
}

// The text is a template argument, fixed at compile time, so each form has its own whole literal.
void writeUsage(TextForm form) {
    writeMessage({consoleText<"Параметры программы:">()});
    writeMessage(
        {form == TextForm::utf8
             ? consoleText<
                   "slovotasovalka-utf8 <исходный файл с нормальным текстом> [<файл для записи нового текста>]">()
             : consoleText<
                   "slovotasovalka.exe <исходный файл с нормальным текстом> [<файл для записи нового текста>]">()});
    writeMessage({consoleText<"Текст берется из файла f1, кодируется и помещается в новый файл (f2)">()});
    writeMessage(
        {consoleText<"Если последний параметр не задан то текст после переобразования помещается в исходный "
                     "файл (f1). Разумеется создается bak-файл :-)">()});
}

void writeClosing() {
    writeMessage({});
    writeMessage(
        {consoleText<"Спасибо что пользуетесь ПО от Vormalt-software. Жду ваших отзывов. Пишите! "
                     "slovotasovalka@example.org">()});
}

// No arguments, or three and more, encode nothing and still count as done, so the status is 0.
// With two names dropRest is passed, while the in-place mode keeps what follows a byte 26, as it
// writes over its own source.
ModeOutcome runMode(std::span<const std::string_view> arguments, RandomSource& random, TextForm form) {
    switch (arguments.size()) {
    case 0: writeUsage(form); return ModeOutcome::done;
    case 1: return encodeInPlace(arguments[0], random, form);
    case 2: return encodeFile(arguments[0], arguments[1], WordShuffler(random), TextEnd::dropRest, form);
    default: return ModeOutcome::done;
    }
}

}  // namespace

int runCommandLine(std::span<const std::string_view> arguments, RandomSource& random, TextForm form) {
    writeBanner();
    const ModeOutcome outcome = runMode(arguments, random, form);
    // The in-place mode also gives this outcome when it refuses to overwrite the file.
    if (outcome == ModeOutcome::openFailed) return openFailureStatus;
    writeClosing();
    return outcome == ModeOutcome::writeFailed ? writeFailureStatus : 0;
}
