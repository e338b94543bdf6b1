#include <string>
#include <string_view>
#include <vector>

#include "front_end.h"
#include "streams/text_stream.h"

#ifdef _WIN32
#include "command_line.h"
#include "streams/platform.h"

int main() {
    startStreams();
    // The C runtime's argv follows other rules (backslash escapes, no single
    // quotes): the line is split the program's own way. The program's name
    // comes first and is no argument.
    const std::vector<std::string> items = splitCommandLine(platform::commandLine());
    const std::vector<std::string_view> arguments(items.begin() + (items.empty() ? 0 : 1), items.end());
    endProcess(runProgram(arguments));
}
#else
int main(int argc, char** argv) {
    startStreams();
    // On this platform the arguments arrive as a list; they are used as they are.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    endProcess(runProgram(arguments));
}
#endif
