// Preloaded into the program: locks as CIFS has them since Linux 5.5, where
// flock becomes a lock on the server that every other description of the
// file must respect, the locking process's own too: their reads and writes
// fail with EACCES. The file system says it is CIFS, or SMB2/3 when
// SLOVO_SHIM_SMB2=1 is in the environment.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

struct Lock {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
Lock locks[16];

template <class Function>
Function library(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether a lock that another descriptor holds on the same file keeps `fd` out.
bool lockedOut(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    for (const Lock& lock : locks)
        if (lock.fd >= 0 && lock.fd != fd && lock.device == info.st_dev && lock.inode == info.st_ino) return true;
    return false;
}

void forget(int fd) {
    for (Lock& lock : locks)
        if (lock.fd == fd) lock = {};
}

}  // namespace

extern "C" int fstatfs(int fd, struct statfs* info) {
    static const auto real = library<int (*)(int, struct statfs*)>("fstatfs");
    const int result = real(fd, info);
    const char* smb2 = std::getenv("SLOVO_SHIM_SMB2");
    const std::uint32_t type = smb2 != nullptr && std::strcmp(smb2, "1") == 0 ? 0xFE534D42 : 0xFF534D42;
    if (result == 0) info->f_type = static_cast<decltype(info->f_type)>(type);
    return result;
}

extern "C" int flock(int fd, int operation) {
    static const auto real = library<int (*)(int, int)>("flock");
    const int result = real(fd, operation);
    if (result != 0) return result;
    forget(fd);
    struct stat info {};
    if ((operation & LOCK_UN) == 0 && ::fstat(fd, &info) == 0) {
        for (Lock& lock : locks) {
            if (lock.fd < 0) {
                lock = {fd, info.st_dev, info.st_ino};
                break;
            }
        }
    }
    return result;
}

extern "C" int close(int fd) {
    static const auto real = library<int (*)(int)>("close");
    forget(fd);
    return real(fd);
}

extern "C" ssize_t read(int fd, void* bytes, size_t size) {
    static const auto real = library<ssize_t (*)(int, void*, size_t)>("read");
    if (lockedOut(fd)) {
        errno = EACCES;
        return -1;
    }
    return real(fd, bytes, size);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    static const auto real = library<ssize_t (*)(int, const void*, size_t)>("write");
    if (lockedOut(fd)) {
        errno = EACCES;
        return -1;
    }
    return real(fd, bytes, size);
}
