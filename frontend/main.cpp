#include <string_view>
#include <vector>

#include "front_end.h"
#include "streams/text_stream.h"

int main(int argc, char** argv) {
    startStreams();
    // On this platform the arguments arrive as a list; they are used as they are.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    endProcess(runProgram(arguments));
}
