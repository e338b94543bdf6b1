// What the fuzz targets share: a scratch folder in memory, whole-file reads
// and writes, start-up with every end of the process an abort, the
// scrambling rule as a check, and a failed check as an abort.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "scrambling_check.h"
#include "streams/text_stream.h"
#include "test_platform.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// A folder of this process's own, on a memory file system where there is
// one: the in-place mode syncs its backup at every run.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/slovotasovalka-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// The target's one scratch folder, removed when the process ends normally.
inline const ScratchFolder& scratchFolder() {
    static const ScratchFolder folder;
    return folder;
}

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write a scratch file");
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read a scratch file");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Start-up as the program's own, with its console lines going nowhere: the
// targets write them at every run.
inline void startQuietly() {
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere < 0 || ::dup2(nowhere, 1) < 0) fail("cannot silence standard output");
    ::close(nowhere);
    test_platform::abortAtExit();
    startStreams();
}

// Fails, saying where, unless `result` is a scrambling of `text`.
inline void requireScrambling(std::string_view result, std::string_view text, const char* what) {
    const std::string fault = test_support::wholeScramblingFault(result, text);
    if (!fault.empty()) fail((std::string(what) + ": " + fault).c_str());
}

}  // namespace fuzz
