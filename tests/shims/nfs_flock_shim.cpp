// Preloaded into the program: flock as an NFS client has it since Linux
// 2.6.12, where it becomes a byte-range lock, so that an exclusive lock on a
// file open only for reading fails with EBADF.
#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

extern "C" int flock(int fd, int operation) {
    const int flags = ::fcntl(fd, F_GETFL);
    if ((operation & LOCK_EX) != 0 && flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    using Lock = int (*)(int, int);
    static const auto library = reinterpret_cast<Lock>(::dlsym(RTLD_NEXT, "flock"));
    return library(fd, operation);
}
