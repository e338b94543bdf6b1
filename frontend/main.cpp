#include <string>
#include <string_view>
#include <vector>

#include "front_end.h"
#include "platform/platform.h"
#include "streams/memory.h"
#include "streams/text_stream.h"

namespace {

[[noreturn]] void run(int argc, char** argv) {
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
}

}  // namespace

int main(int argc, char** argv) {
    stopWhenMemoryRunsOut();
    // A catch here unwinds the stack before the report is made, which then
    // names main rather than where the memory was asked for: the run catches
    // everything itself only where the terminate handler might not see it.
    if constexpr (platform::uncaughtMayMissTheTerminateHandler) {
        try {
            run(argc, argv);
        } catch (...) {
            stopForCaught();
        }
    } else {
        run(argc, argv);
    }
}
