// The process-wide console output stream and start-up of the stream layer.
#include "text_stream.h"

#include "platform/platform.h"

namespace {

TextStream console;

}  // namespace

TextStream& consoleOutput() { return console; }

void startStreams() {
    IoStatus = io::none;
    // Every console line reaches standard output at once, whatever it is.
    openOnStandardOutput(console);
}

void endProcess(int exitStatus) { platform::exitProcess(exitStatus); }

void writeMessage(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
        write(console, piece, 0);
        checkStatus();
    }
    writeLine(console);
    checkStatus();
}
