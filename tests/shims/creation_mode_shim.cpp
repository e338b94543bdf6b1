// Preloaded into the program: every opening that may create a file writes
// the file's access bits as they stand right after it, one octal number a
// line, to the file that SLOVO_CREATION_LOG names. That is what a reader
// racing the program meets at the file's first moment.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Open = int (*)(const char*, int, ...);

void logCreation(int fd) {
    const char* log = std::getenv("SLOVO_CREATION_LOG");
    struct stat info {};
    if (log == nullptr || fd < 0 || ::fstat(fd, &info) != 0) return;
    static const auto open = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out < 0) return;
    char line[16];
    const int size = std::snprintf(line, sizeof line, "%o\n", static_cast<unsigned>(info.st_mode & 07777));
    if (::write(out, line, static_cast<size_t>(size)) != size) std::abort();
    ::close(out);
}

int openLogged(const char* symbol, const char* name, int flags, va_list rest) {
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, unsigned)) : 0;
    const auto library = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, symbol));
    const int fd = library(name, flags, mode);
    if ((flags & O_CREAT) != 0) logCreation(fd);
    return fd;
}

}  // namespace

extern "C" int open(const char* name, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = openLogged("open", name, flags, rest);
    va_end(rest);
    return fd;
}

extern "C" int open64(const char* name, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = openLogged("open64", name, flags, rest);
    va_end(rest);
    return fd;
}
