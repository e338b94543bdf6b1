// Standard output sent to a file while a ConsoleToFile lives, so that the
// console lines of code run inside a test can be looked at and stay out of
// the test log (on Windows dup2 moves the standard handle too).
#pragma once

#include <cstdio>
#include <string>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace test_support {

class ConsoleToFile {
public:
    explicit ConsoleToFile(const std::string& path) {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | notInherited, 0666);
        ::dup2(file, 1);
        ::close(file);
    }
    ~ConsoleToFile() {
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    ConsoleToFile(const ConsoleToFile&) = delete;
    ConsoleToFile& operator=(const ConsoleToFile&) = delete;

private:
#ifdef _WIN32
    static constexpr int notInherited = O_NOINHERIT;
#else
    static constexpr int notInherited = O_CLOEXEC;
#endif
    int saved_ = -1;
};

}  // namespace test_support
