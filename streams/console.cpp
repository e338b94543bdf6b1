// The process-wide console output stream and start-up of the stream layer.
#include "text_stream.h"

#include "platform/platform.h"

namespace {

// The console output stream, and how it speaks.
struct Console {
    TextStream stream;
    TextForm form = TextForm::codePages;
};
Console console;

std::string_view spelled(ConsoleText text) { return console.form == TextForm::utf8 ? text.utf8 : text.cp866; }

}  // namespace

TextStream& consoleOutput() { return console.stream; }

void startStreams(TextForm form) {
    IoStatus = io::none;
    console.form = form;
    // Every console line reaches standard output at once, whatever it is.
    openOnStandardOutput(console.stream);
    if (form == TextForm::utf8) console.stream.lineEnd = platform::systemLineEnd();
}

void endProcess(int exitStatus) { platform::exitProcess(exitStatus); }

void writeMessage(std::initializer_list<ConsoleText> pieces) {
    for (const ConsoleText piece : pieces) {
        write(console.stream, spelled(piece), 0);
        checkStatus();
    }
    writeLine(console.stream);
    checkStatus();
}

void writeField(ConsoleText text, int width) {
    // Code page 866 spells a character as one byte: its length is the width.
    const auto characters = static_cast<int>(text.cp866.size());
    if (width > characters) {
        write(console.stream, "", width - characters);
        checkStatus();
    }
    write(console.stream, spelled(text), 0);
    checkStatus();
}
