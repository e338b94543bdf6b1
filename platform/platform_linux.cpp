// The platform layer on Linux with the GNU C library: file descriptors,
// advisory locks and a table of held files stand in for Windows handles and
// share mode 0.
#include "platform.h"
#include "call_path.h"
#include "processor_limits.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {
namespace {

int fdOf(OsHandle handle) { return static_cast<int>(handle.value); }

// Texts over 2 GB on 32-bit machines (see CMakeLists.txt).
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");

// A system call made again for as long as a signal interrupts it.
template <class Call>
auto retried(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// The folder whose entry `name` is.
std::string folderOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

bool parentDirectoryExists(const std::string& name) {
    struct stat info {};
    return ::stat(folderOf(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// errno to status number: the Windows error of the same meaning. A missing
// file is pathNotFound when its folder is missing; the many ways of being
// refused (EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EWOULDBLOCK, EEXIST,
// ENOTEMPTY, ENXIO) are all accessDenied; anything unforeseen is a device
// failure.
io::Status statusFromErrno(int error, const std::string* name = nullptr) {
    using namespace io;
    switch (error) {
    case ENOENT: return name != nullptr && !parentDirectoryExists(*name) ? pathNotFound : fileNotFound;
    case ENOTDIR: return pathNotFound;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EWOULDBLOCK:
    case EEXIST:
    case ENOTEMPTY:
    case ENXIO: return accessDenied;
    case EBADF: return invalidHandle;
    case ENOMEM: return notEnoughMemory;
    case EINVAL: return invalidParameter;
    case EPIPE: return brokenPipe;
    case ENOSPC: return diskFull;
    case ENAMETOOLONG: return nameTooLong;
    case EFBIG: return fileTooLarge;
    case ELOOP: return nameNotResolved;
    default: return deviceFailure;
    }
}

// Files held by an open stream or by the standard descriptors the program
// was started with, by identity, so that no second opening reaches them
// under any name.
struct HeldFile {
    int fd = -1;
    int lockFd = -1;  // the descriptor that carries the lock: fd, one of our own, or none
    dev_t device = 0;
    ino_t inode = 0;
    bool byStream = false;
};

HeldFile heldFiles[16];

// Which holders an opening must not meet.
enum class Against {
    streams,  // a standard stream: its own descriptor is no rival
    all,      // a named file
};

bool isHeld(const struct stat& info, Against against) {
    for (const HeldFile& held : heldFiles) {
        if (held.fd < 0 || held.device != info.st_dev || held.inode != info.st_ino) continue;
        if (held.byStream || against == Against::all) return true;
    }
    return false;
}

bool holdFile(int fd, int lockFd, const struct stat& info, bool byStream) {
    for (HeldFile& held : heldFiles) {
        if (held.fd < 0) {
            held = {fd, lockFd, info.st_dev, info.st_ino, byStream};
            return true;
        }
    }
    return false;
}

int openRetrying(const char* name, int flags, mode_t permissions = 0) {
    return retried([&] { return ::open(name, flags | O_CLOEXEC, permissions); });
}

int lockRetrying(int fd, int operation) {
    return retried([&] { return ::flock(fd, operation); });
}

// An exclusive lock, or a shared one where the file system takes exclusive
// locks only on files open for writing (NFS, CIFS): writers that lock are
// kept out either way.
int lockForUse(int fd) {
    const int result = lockRetrying(fd, LOCK_EX | LOCK_NB);
    if (result == 0 || (errno != EBADF && errno != EINVAL)) return result;
    return lockRetrying(fd, LOCK_SH | LOCK_NB);
}

void dropLock(int fd, int lockFd) {
    if (lockFd == fd)
        lockRetrying(fd, LOCK_UN);
    else if (lockFd >= 0)
        ::close(lockFd);
}

// Lets go of what a stream holds through the descriptor, with its lock.
void releaseFile(int fd) {
    for (HeldFile& held : heldFiles) {
        if (held.fd != fd || !held.byStream) continue;
        dropLock(fd, held.lockFd);
        held = {};
    }
}

// Whether the file system holds every other description to a lock, this
// process's too: CIFS, which takes flock to the server since Linux 5.5.
bool locksAreMandatory(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    constexpr std::uint32_t cifs = 0xFF534D42;
    constexpr std::uint32_t smb2 = 0xFE534D42;
    const auto type = static_cast<std::uint32_t>(info.f_type);
    return type == cifs || type == smb2;
}

// A description of our own for the file behind an inherited descriptor. A
// lock on the inherited one would be the parent's too: it would outlive the
// run, and a second run handed the same description would share it. Where
// locks are mandatory, though, a lock of our own would refuse the inherited
// one's reads and writes: there none is made, and the inherited one is
// locked (and unlocked when let go).
int ownDescription(int fd) {
    if (locksAreMandatory(fd)) return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (own < 0) own = openRetrying(path.c_str(), O_WRONLY | O_NONBLOCK);
    return own;
}

// Refuses a file that another stream (or a standard descriptor, as
// `against` says) holds, or a regular file that another process holds, then
// holds it. A terminal or /dev/null may fairly be opened twice, so
// character devices are never held.
io::Status claimFile(int fd, const struct stat& info, Against against, bool inherited) {
    if (S_ISCHR(info.st_mode)) return io::none;
    if (isHeld(info, against)) return io::accessDenied;
    int lockFd = -1;
    if (S_ISREG(info.st_mode)) {
        // Without /proc, or on CIFS, the inherited description is the one to lock.
        lockFd = inherited ? ownDescription(fd) : fd;
        if (lockFd < 0) lockFd = fd;
        // File systems without locks, or without either kind for this
        // opening, are used without them.
        if (lockForUse(lockFd) < 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EBADF && errno != EINVAL) {
            const io::Status status = statusFromErrno(errno);
            if (lockFd != fd) ::close(lockFd);
            return status;
        }
    }
    if (!holdFile(fd, lockFd, info, true)) {
        dropLock(fd, lockFd);
        return io::tooManyOpenFiles;
    }
    return io::none;
}

// Waits until the descriptor, left non-blocking by another program, is ready.
void awaitReady(int fd, short events) {
    pollfd ready{fd, events, 0};
    retried([&] { return ::poll(&ready, 1, -1); });
}

// A descriptor opened non-blocking, so that a FIFO found in a file's place
// could not keep the opening waiting, made to wait as files do.
bool makeBlocking(int fd) { return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0; }

io::Status failOpening(int fd, io::Status status) {
    ::close(fd);
    return status;
}

// What fills a missing standard descriptor: something that fails to read and
// write as a closed descriptor does, so no file of ours takes its number.
// Reached by name (/dev/stdin, /proc/self/fd/0) it must open no file either:
// a folder's path-only descriptor opens as a folder, which every opening
// refuses. Without such descriptors, /dev/null the wrong way round.
int closedSlotFiller(int fd) {
#ifdef O_PATH
    const int filler = openRetrying("/", O_PATH | O_DIRECTORY);
    if (filler >= 0) return filler;
#endif
    return openRetrying("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
}

}  // namespace

// Names and console texts are bytes here, whatever their form.
void startProcess(TextForm) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int filler = closedSlotFiller(fd);
        if (filler >= 0 && filler != fd) {
            ::dup2(filler, fd);
            ::close(filler);
        }
    }
    // Standard output takes every console line, so its file is the run's
    // from the start. Standard input is held only by a stream that reads it,
    // and standard error is never written.
    struct stat info {};
    if (::fstat(1, &info) == 0 && !S_ISCHR(info.st_mode)) holdFile(1, -1, info, false);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string_view systemLineEnd() { return "\n"; }

std::vector<std::string> programArguments(int argc, char** argv) { return {argv + (argc > 0 ? 1 : 0), argv + argc}; }

OsHandle standardInput() { return {0}; }
OsHandle standardOutput() { return {1}; }

namespace {

// The descriptor, open on a file that is no folder, held for the run.
io::Status holdOpened(int fd, OsHandle& handle) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failOpening(fd, statusFromErrno(errno));
    if (S_ISDIR(info.st_mode)) return failOpening(fd, io::accessDenied);
    if (const io::Status status = claimFile(fd, info, Against::all, false)) return failOpening(fd, status);
    handle.value = fd;
    return io::none;
}

// The refusals that say the user may read a file but not write it.
bool writingRefused(int error) { return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY; }

}  // namespace

io::Status openExisting(const std::string& name, OsHandle& handle) {
    const int fd = openRetrying(name.c_str(), O_RDONLY);
    if (fd < 0) return statusFromErrno(errno, &name);
    return holdOpened(fd, handle);
}

io::Status openForUpdate(const std::string& name, OsHandle& handle, bool& writable) {
    writable = false;
    // Only what looks like a disk file is opened for writing: opening a FIFO
    // or a device for writing is an act on it. Without O_NONBLOCK a FIFO put
    // in its place meanwhile would keep the opening waiting; found so, it
    // is refused.
    struct stat looked {};
    int fd = -1;
    if (::stat(name.c_str(), &looked) == 0 && S_ISREG(looked.st_mode)) {
        fd = openRetrying(name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (fd < 0 && !writingRefused(errno)) return statusFromErrno(errno, &name);
        if (fd >= 0) {
            struct stat info {};
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !makeBlocking(fd))
                return failOpening(fd, io::accessDenied);
            writable = true;
        }
    }
    if (fd < 0) fd = openRetrying(name.c_str(), O_RDONLY);
    if (fd < 0) return statusFromErrno(errno, &name);
    return holdOpened(fd, handle);
}

namespace {

// Whether a copy may go into the file that its name already leads to: a
// file of its own, not another name of a file that has more, and not one
// that somebody else, trusting it to stay theirs, may read.
bool takesACopy(const struct stat& info, const struct stat& model) {
    return S_ISREG(info.st_mode) && info.st_nlink <= 1 && (info.st_uid == ::geteuid() || info.st_uid == model.st_uid);
}

// A copy's group gets what the model's group has; a folder that passes on
// its own group would give it to others. Where the copy cannot take the
// model's group, its group gets nothing. It never has more than the model.
io::Status giveModelsAccess(int fd, const struct stat& info, const struct stat& model) {
    const bool otherGroup = info.st_gid != model.st_gid;
    const bool regrouped = otherGroup && ::fchown(fd, static_cast<uid_t>(-1), model.st_gid) == 0;
    mode_t wanted = model.st_mode & 0666;
    if (otherGroup && !regrouped) wanted &= ~mode_t{070};
    const mode_t before = info.st_mode & 07777;
    if (wanted == before || ::fchmod(fd, wanted) == 0 || (before & ~wanted) == 0) return io::none;
    const io::Status status = statusFromErrno(errno);
    // A refused opening leaves the file as it was.
    if (regrouped) ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    return status;
}

// Opens for writing; with a model, the file is to be a copy of the model's,
// opened for reading back too.
io::Status openWritable(const std::string& name, OsHandle& handle, const struct stat* model) {
    const bool copy = model != nullptr;
    // A new copy is the owner's alone until it has the model's group and
    // bits: the group it is born in may be one the model keeps out.
    const mode_t permissions = copy ? 0600 & model->st_mode : 0666;
    // Opened without O_TRUNC: the file is emptied only at its first write.
    // A copy must land in a disk file of its own, never through a link, and
    // a FIFO must not keep it waiting for a reader before it can be told
    // from one.
    const int fd =
        openRetrying(name.c_str(), (copy ? O_RDWR | O_NONBLOCK | O_NOFOLLOW : O_WRONLY) | O_CREAT, permissions);
    if (fd < 0) return statusFromErrno(errno, &name);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failOpening(fd, statusFromErrno(errno));
    if (copy && (!takesACopy(info, *model) || !makeBlocking(fd))) return failOpening(fd, io::accessDenied);
    if (const io::Status status = claimFile(fd, info, Against::all, false)) return failOpening(fd, status);
    if (copy) {
        if (const io::Status status = giveModelsAccess(fd, info, *model)) {
            releaseFile(fd);
            return failOpening(fd, status);
        }
    }
    handle.value = fd;
    return io::none;
}

}  // namespace

io::Status openForWriting(const std::string& name, OsHandle& handle) { return openWritable(name, handle, nullptr); }

io::Status openCopy(const std::string& name, OsHandle& handle, OsHandle model) {
    struct stat modelInfo {};
    if (::fstat(fdOf(model), &modelInfo) != 0) return statusFromErrno(errno);
    return openWritable(name, handle, &modelInfo);
}

io::Status emptyFile(OsHandle handle) {
    struct stat info {};
    if (::fstat(fdOf(handle), &info) != 0) return statusFromErrno(errno);
    if (!S_ISREG(info.st_mode)) return io::none;
    return retried([&] { return ::ftruncate(fdOf(handle), 0); }) == 0 ? io::none : statusFromErrno(errno);
}

io::Status rewindFile(OsHandle handle) {
    return ::lseek(fdOf(handle), 0, SEEK_SET) == 0 ? io::none : statusFromErrno(errno);
}

io::Status leadsTo(const std::string& name, OsHandle handle) {
    struct stat held {};
    struct stat named {};
    if (::fstat(fdOf(handle), &held) != 0) return statusFromErrno(errno);
    if (::stat(name.c_str(), &named) != 0) return io::accessDenied;
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino ? io::none : io::accessDenied;
}

io::Status holdStandard(OsHandle handle) {
    struct stat info {};
    if (::fstat(fdOf(handle), &info) != 0) return statusFromErrno(errno);
    // Other programs may share the descriptor; only other streams of ours
    // and other processes' streams are held off.
    return claimFile(fdOf(handle), info, Against::streams, true);
}

void releaseStandard(OsHandle handle) { releaseFile(fdOf(handle)); }

io::Status readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead) {
    ssize_t result;
    while ((result = retried([&] { return ::read(fdOf(handle), bytes, static_cast<size_t>(size)); })) < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK))
        awaitReady(fdOf(handle), POLLIN);
    bytesRead = result < 0 ? 0 : static_cast<int>(result);
    // EPIPE: the other end of a pipe or socket has gone, which is the end of
    // the data, as a broken pipe is on Windows.
    if (result >= 0 || errno == EPIPE) return io::none;
    return statusFromErrno(errno);
}

io::Status writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten) {
    bytesWritten = 0;
    while (bytesWritten < size) {
        const ssize_t result = retried(
            [&] { return ::write(fdOf(handle), bytes + bytesWritten, static_cast<size_t>(size - bytesWritten)); });
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            awaitReady(fdOf(handle), POLLOUT);
            continue;
        }
        if (result < 0) return statusFromErrno(errno);
        if (result == 0) return io::none;  // nothing taken: the caller sees the shortfall
        bytesWritten += static_cast<int>(result);
    }
    return io::none;
}

io::Status closeHandle(OsHandle handle) {
    releaseFile(fdOf(handle));
    // The descriptor is gone whatever close reports, so it is never retried.
    if (::close(fdOf(handle)) != 0 && errno != EINTR) return statusFromErrno(errno);
    return io::none;
}

namespace {

io::Status syncDescriptor(int fd) {
    if (retried([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS) return io::none;
    return statusFromErrno(errno);
}

// A file just created is found again after a crash only by its folder's
// entry, which has a sync of its own here.
io::Status syncFolderOf(const std::string& name) {
    const int fd = openRetrying(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY);
    // A folder we may write in but not read: nothing more can be done for it.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) return io::none;
    if (fd < 0) return statusFromErrno(errno);
    const io::Status status = syncDescriptor(fd);
    ::close(fd);
    return status;
}

}  // namespace

io::Status syncToDisk(OsHandle handle, const std::string& name) {
    if (const io::Status status = syncDescriptor(fdOf(handle))) return status;
    return name.empty() ? io::none : syncFolderOf(name);
}

bool isCharacterDevice(OsHandle handle) {
    struct stat info {};
    return ::fstat(fdOf(handle), &info) == 0 && S_ISCHR(info.st_mode);
}

bool isStandardOrDevice(OsHandle handle) { return fdOf(handle) <= 2 || isCharacterDevice(handle); }

std::uint32_t millisecondTick() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

namespace {

// The first object that the dynamic loader lists is the program itself.
int findProgramImage(dl_phdr_info* info, size_t, void* data) {
    auto& image = *static_cast<ProgramImage*>(data);
    image.base = info->dlpi_addr;
    image.start = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const std::uintptr_t from = info->dlpi_addr + header.p_vaddr;
        if (from < image.start) image.start = from;
        if (from + header.p_memsz > image.end) image.end = from + header.p_memsz;
    }
    return 1;
}

}  // namespace

ProgramImage programImage() {
    ProgramImage image;
    ::dl_iterate_phdr(findProgramImage, &image);
    return image;
}

int captureStack(void** frames, int maxCount) { return ::backtrace(frames, maxCount); }

void exitProcess(int status) { std::_Exit(status); }

namespace {

// A small file of the system's whole, or "" when it cannot be read.
std::string systemText(const std::string& name) {
    std::string text;
    const int file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return text;
    char bytes[4096];
    for (ssize_t got; text.size() < 65536 && (got = ::read(file, bytes, sizeof bytes)) > 0;)
        text.append(bytes, static_cast<std::size_t>(got));
    ::close(file);
    return text;
}

// The processors that the CPU quotas of the process's cgroup and of every
// cgroup above it allow.
long processorsInQuota() {
    namespace limits = processor_limits;
    const std::string cgroups = systemText("/proc/self/cgroup");
    long allowed = limits::noLimit;
    for (std::string folder = limits::unifiedCgroup(cgroups); folder.starts_with('/');) {
        allowed = std::min(allowed, limits::processorsInCpuMax(systemText("/sys/fs/cgroup" + folder + "/cpu.max")));
        if (folder == "/") break;
        folder.erase(std::max<std::size_t>(folder.rfind('/'), 1));
    }
    // Version 1: where the controller is mounted, the cgroup's folder (in a
    // container, the mount's top is the container's own).
    const std::string folder = limits::cpuControllerCgroup(cgroups);
    for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        for (const std::string& at : {mount + folder, std::string(mount)}) {
            allowed = std::min(allowed, limits::processorsInCfsQuota(systemText(at + "/cpu.cfs_quota_us"),
                                                                     systemText(at + "/cpu.cfs_period_us")));
        }
    }
    return allowed;
}

}  // namespace

int otherProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    const long usable = std::min(static_cast<long>(CPU_COUNT(&allowed)), processorsInQuota());
    return static_cast<int>(std::max(0L, usable - 1));
}

}  // namespace platform
