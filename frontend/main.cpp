#include <string>
#include <string_view>
#include <vector>

#include "front_end.h"
#include "platform/platform.h"
#include "streams/memory.h"
#include "streams/text_stream.h"

// The form of texts this command speaks: the code pages, unless its build
// says otherwise (slovotasovalka-utf8).
#ifndef SLOVO_TEXT_FORM
#define SLOVO_TEXT_FORM codePages
#endif
constexpr TextForm textForm = TextForm::SLOVO_TEXT_FORM;

namespace {

[[noreturn]] void run(int argc, char** argv) {
    // Before any stream exists: closed standard slots filled, and write
    // failures kept from ending the process by a signal.
    platform::startProcess(textForm);
    startStreams(textForm);
    const std::vector<std::string> items = platform::programArguments(argc, argv);
    const std::vector<std::string_view> arguments(items.begin(), items.end());
    // The process's one random source. The process ends from within the
    // run, so it is never destroyed and nothing waits for its worker.
    RandomSource random = programRandomSource(platform::millisecondTick, platform::otherProcessors);
    endProcess(runCommandLine(arguments, random, textForm));
}

}  // namespace

int main(int argc, char** argv) {
    stopWhenMemoryRunsOut();
    // A catch here unwinds the stack before the report is made, which then
    // names main rather than where the memory was asked for: the run catches
    // everything itself only where the terminate handler cannot be relied on.
    if constexpr (platform::mainCatchesExceptions) {
        try {
            run(argc, argv);
        } catch (...) {
            stopForCaught();
        }
    } else {
        run(argc, argv);
    }
}
