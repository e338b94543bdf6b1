// What the fuzz targets share: a scratch folder in memory, whole-file reads
// and writes, the scrambling rule as a check, and a failed check as an abort.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "streams/text_stream.h"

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
    startStreams();
}

inline bool isLetter(char byte) { return static_cast<unsigned char>(byte) >= 192; }

// Whether `result` is a scrambling of `text`: separators in their places; in
// every word the first letter and the last two in place and the letters
// between them rearranged.
inline bool scrambles(std::string_view result, std::string_view text) {
    if (result.size() != text.size()) return false;
    for (std::size_t i = 0; i < text.size();) {
        if (!isLetter(text[i])) {
            if (result[i] != text[i]) return false;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isLetter(text[end])) ++end;
        if (end - i >= 3) {
            if (result[i] != text[i] || result[end - 1] != text[end - 1] || result[end - 2] != text[end - 2])
                return false;
            std::string original(text.substr(i + 1, end - i - 3));
            std::string got(result.substr(i + 1, end - i - 3));
            std::sort(original.begin(), original.end());
            std::sort(got.begin(), got.end());
            if (original != got) return false;
        } else if (result.substr(i, end - i) != text.substr(i, end - i)) {
            return false;
        }
        i = end;
    }
    return true;
}

}  // namespace fuzz
