// Preloaded into the program: flock as an NFS client has it since Linux
// 2.6.12, where it becomes a byte-range lock, so that an exclusive lock on a
// file open only for reading fails with EBADF. Other file systems refuse it
// otherwise, as the environment says:
//   SLOVO_SHIM_LOCK_ERROR=EINVAL  the refusal is EINVAL
//   SLOVO_SHIM_NO_SHARED_LOCK=1   a shared lock on such a file is refused too
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

namespace {

bool refused(int operation) {
    if ((operation & LOCK_EX) != 0) return true;
    const char* noShared = std::getenv("SLOVO_SHIM_NO_SHARED_LOCK");
    return (operation & LOCK_SH) != 0 && noShared != nullptr && std::strcmp(noShared, "1") == 0;
}

int refusal() {
    const char* error = std::getenv("SLOVO_SHIM_LOCK_ERROR");
    return error != nullptr && std::strcmp(error, "EINVAL") == 0 ? EINVAL : EBADF;
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (refused(operation) && flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = refusal();
        return -1;
    }
    using Lock = int (*)(int, int);
    static const auto library = reinterpret_cast<Lock>(::dlsym(RTLD_NEXT, "flock"));
    return library(fd, operation);
}
