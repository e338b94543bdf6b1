#include "front_end.h"

#include "frontend/version.h"
#include "in_place.h"
#include "scramble/encoder.h"
#include "streams/console_text.h"
#include "streams/text_stream.h"

namespace {

constexpr int titleWidth = 33;
constexpr int openFailureStatus = 1;
constexpr int writeFailureStatus = 1;

void writeBanner() {
    TextStream& console = consoleOutput();
    write(console, cp866<"Словотасовалка">(), titleWidth);
    checkStatus();
    writeLine(console);
    checkStatus();
    writeMessage({cp866<"Перемешивание букв в словах, версия " SLOVO_VERSION>()});
}

void writeUsage() {
    writeMessage({cp866<"Параметры программы:">()});
    writeMessage(
        {cp866<"slovotasovalka.exe <исходный файл с нормальным текстом> [<файл для записи нового текста>]">()});
    writeMessage({cp866<"Текст берется из файла f1, кодируется и помещается в новый файл (f2)">()});
    writeMessage(
        {cp866<"Если последний параметр не задан то текст после переобразования помещается в исходный "
               "файл (f1). Разумеется создается bak-файл :-)">()});
}

void writeClosing() {
    writeMessage({});
    writeMessage(
        {cp866<"Спасибо что пользуетесь ПО от Vormalt-software. Жду ваших отзывов. Пишите! "
               "slovotasovalka@example.org">()});
}

ModeOutcome runMode(std::span<const std::string_view> arguments, RandomSource& random) {
    switch (arguments.size()) {
    case 0: writeUsage(); return ModeOutcome::done;
    case 1: return encodeInPlace(arguments[0], random);
    case 2: return encodeFile(arguments[0], arguments[1], WordShuffler(random));
    default: return ModeOutcome::done;
    }
}

}  // namespace

int runCommandLine(std::span<const std::string_view> arguments, RandomSource& random) {
    writeBanner();
    const ModeOutcome outcome = runMode(arguments, random);
    if (outcome == ModeOutcome::openFailed) return openFailureStatus;
    writeClosing();
    return outcome == ModeOutcome::writeFailed ? writeFailureStatus : 0;
}
