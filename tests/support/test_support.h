// Helpers shared by the tests: code page conversion, scratch folders, files,
// and running the built program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// UTF-8 text to code page 1251 (input texts) or 866 (console texts); only
// ASCII and Cyrillic letters are expected.
std::string cp1251(std::string_view utf8);
std::string cp866(std::string_view utf8);

// A fresh folder that is removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

struct RunOptions {
    std::string workingDirectory;          // empty: the current one
    std::string standardInput = "/dev/null";
    bool closeStandardOutput = false;      // run with descriptor 1 closed
    bool standardOutputReaderGone = false; // standard output a pipe nobody reads
    std::optional<std::string> standardOutputFile;  // standard output to this file
    std::optional<unsigned long long> fileSizeLimit;  // bytes a file may grow to (RLIMIT_FSIZE)
    // Runs the program built over the test platform layer: `fault` makes one
    // call fail ("KIND:N:STATUS[:short]"), `trace` names a file that gets a
    // line for every call.
    std::string fault;
    std::string trace;
    // Descriptors of the test's own to hand over as standard input or
    // output, in place of the settings above.
    int standardInputDescriptor = -1;
    int standardOutputDescriptor = -1;
};

struct RunResult {
    std::string output;  // everything the program wrote to standard output
    int exitStatus = -1;  // -1: ended by a signal
};

// Runs the built program with the arguments and waits for it.
RunResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The built program started and not yet waited for. A test that gives up
// on it (a failed assertion) must not leave it running, holding the test
// runner's pipes: it is killed when it goes out of scope unfinished.
struct RunningProgram {
    int processId = -1;
    int outputDescriptor = -1;  // its standard output, when the test reads it

    RunningProgram() = default;
    RunningProgram(int process, int output) : processId(process), outputDescriptor(output) {}
    RunningProgram(RunningProgram&& other) noexcept;
    RunningProgram& operator=(RunningProgram&&) = delete;
    ~RunningProgram();
};
RunningProgram startProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});
RunResult finishProgram(RunningProgram& program);

}  // namespace test_support
