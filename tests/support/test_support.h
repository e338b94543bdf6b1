// Helpers shared by the tests: running the built program, on top of the
// files and texts of files.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace test_support {

#ifndef _WIN32
// Whether the tests run as root, whom no permission bit stops.
bool runsAsRoot();
// The user and group "nobody" that unprivileged runs use.
constexpr unsigned unprivilegedId = 65534;
// Hands a file or folder, with all it holds, to that user, when the tests
// run as root.
void handToUnprivilegedUser(const std::filesystem::path& path);
// Makes this process that user, when it runs as root; false if it cannot.
bool becomeUnprivilegedUser();
#endif

struct RunOptions {
    // Runs slovotasovalka-utf8 rather than slovotasovalka.
    bool utf8 = false;
    std::string workingDirectory;  // empty: the current one
    std::string standardInput = nullDevice;
    bool closeStandardOutput = false;               // run without standard output
    bool standardOutputReaderGone = false;          // standard output a pipe nobody reads
    std::optional<std::string> standardOutputFile;  // standard output to this file
    // Bytes a file may grow to (RLIMIT_FSIZE); not on Windows.
    std::optional<unsigned long long> fileSizeLimit;
    // Runs the program built over the test platform layer: `fault` makes one
    // call fail ("KIND:N:STATUS[:short]"), `trace` names a file that gets a
    // line for every call, `act` takes another program's step.
    std::string fault;
    std::string trace;
    // Another program's step at a chosen call ("KIND:N:ACTION"), on the
    // file actPath, with actWith (see tests/platform/test_platform.h).
    std::string act;
    std::string actPath;
    std::string actWith;
    // The answer to how many processors are free for a worker thread, in
    // place of the system's (SLOVO_PROCESSORS of test_platform.h).
    std::string processors;
#ifndef _WIN32
    // Standard input and standard error closed, or standard error appended
    // to a file, as a shell's <&-, 2>&- and 2>> do.
    bool closeStandardInput = false;
    bool closeStandardError = false;
    std::optional<std::string> standardErrorFile;
    // A shared library loaded before all others (LD_PRELOAD), and more
    // environment, each "NAME=value".
    std::string preload;
    std::vector<std::string> environment;
#endif
    // Descriptors (on Windows handles) of the test's own to hand over as
    // standard input or output, in place of the settings above.
    std::intptr_t standardInputDescriptor = -1;
    std::intptr_t standardOutputDescriptor = -1;
    // When the tests run as root, the program runs as the unprivileged
    // user of unprivilegedId (not on Windows).
    bool unprivileged = false;
};

struct RunResult {
    std::string output;   // everything the program wrote to standard output
    int exitStatus = -1;  // -1: ended by a signal
};

// Runs the built program with the arguments and waits for it.
RunResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The built program started and not yet waited for. A test that gives up
// on it (a failed assertion) must not leave it running, holding the test
// runner's pipes: it is killed when it goes out of scope unfinished.
struct RunningProgram {
    // A process id and a descriptor; on Windows, handles.
    std::intptr_t process = -1;
    std::intptr_t output = -1;  // its standard output, when the test reads it

    RunningProgram() = default;
    RunningProgram(std::intptr_t processHandle, std::intptr_t outputHandle)
        : process(processHandle), output(outputHandle) {}
    RunningProgram(RunningProgram&& other) noexcept;
    RunningProgram& operator=(RunningProgram&&) = delete;
    ~RunningProgram();
};
RunningProgram startProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});
RunResult finishProgram(RunningProgram& program);

#ifdef _WIN32
// The built program's file, or slovotasovalka-utf8's.
std::filesystem::path programFile(bool utf8Program = false);
// Runs `program` (the built one, or a copy of it) with exactly this command
// line, which Windows hands over as it is, the program's name included.
RunResult runWithCommandLine(const std::filesystem::path& program, const std::wstring& line,
                             const RunOptions& options = {});
#endif

}  // namespace test_support
