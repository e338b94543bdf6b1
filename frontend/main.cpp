#include <string>
#include <string_view>
#include <vector>

#include "front_end.h"
#include "platform/platform.h"
#include "streams/memory.h"
#include "streams/text_stream.h"

int main(int argc, char** argv) {
    stopWhenMemoryRunsOut();
    try {
        // Before any stream exists: closed standard slots filled, and write
        // failures kept from ending the process by a signal.
        platform::startProcess();
        startStreams();
        const std::vector<std::string> items = platform::programArguments(argc, argv);
        const std::vector<std::string_view> arguments(items.begin(), items.end());
        // The process's one random source. The process ends from within the
        // run, so it is never destroyed and nothing waits for its worker.
        RandomSource random = programRandomSource(platform::millisecondTick, platform::otherProcessors);
        endProcess(runCommandLine(arguments, random));
    } catch (...) {
        stopForCaught();
    }
}
