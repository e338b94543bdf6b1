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

// A file name as the bytes the program is given, and the same name as a
// std::filesystem path. On Windows the bytes are in the ANSI code page, as
// the program's kernel32 calls take them, which std::filesystem does not use
// for std::string.
std::filesystem::path pathOf(std::string_view bytes);
std::string bytesOf(const std::filesystem::path& path);

// A fresh folder that is removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return bytesOf(path_ / pathOf(name)); }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);
// Whether this process can open the file for writing, leaving it as it is:
// not a read-only file, unless the system lets the process write anyway (a
// process of root's, Wine's included).
bool opensForWriting(const std::string& path);

#ifdef _WIN32
inline const std::string nullDevice = "NUL";
#else
inline const std::string nullDevice = "/dev/null";
#endif

struct RunOptions {
    std::string workingDirectory;          // empty: the current one
    std::string standardInput = nullDevice;
    bool closeStandardOutput = false;      // run without standard output
    bool standardOutputReaderGone = false; // standard output a pipe nobody reads
    std::optional<std::string> standardOutputFile;  // standard output to this file
    // Bytes a file may grow to (RLIMIT_FSIZE); not on Windows.
    std::optional<unsigned long long> fileSizeLimit;
    // Runs the program built over the test platform layer: `fault` makes one
    // call fail ("KIND:N:STATUS[:short]"), `trace` names a file that gets a
    // line for every call.
    std::string fault;
    std::string trace;
};

struct RunResult {
    std::string output;  // everything the program wrote to standard output
    int exitStatus = -1;  // -1: ended by a signal
};

// Runs the built program with the arguments and waits for it.
RunResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace test_support
