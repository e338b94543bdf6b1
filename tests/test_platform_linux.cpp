// What the Linux platform layer does where the fault platform cannot reach,
// as it fails calls above this layer: inside its sync, and its clock.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// From now on the system call `number` fails with EIO in this process.
bool failWithIoError(long number) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A folder entry that cannot be synced (its folder is gone) is a failure:
// the sync opens the folder and syncs it, not only the file.
TEST(PosixSync, SyncsTheFileAndItsFolder) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "gone");
    const std::string name = dir.file("gone/f.txt");
    OsHandle handle;
    ASSERT_EQ(platform::openForWriting(name, handle), 0);
    EXPECT_EQ(platform::syncToDisk(handle, name), 0);

    fs::remove_all(dir.path() / "gone");
    EXPECT_NE(platform::syncToDisk(handle, name), 0);
    platform::closeHandle(handle);
}

// A disk that fails the file's sync: the failure comes back, so the run never
// empties a file after a backup that may not have reached the disk.
TEST(PosixSync, ReportsAFailedFileSync) {
    ScratchDir dir;
    const std::string name = dir.file("f.txt");
    constexpr int cannotFilter = 99;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OsHandle handle;
        if (platform::openForWriting(name, handle) != 0) ::_exit(1);
        if (!failWithIoError(SYS_fsync)) ::_exit(cannotFilter);
        ::_exit(platform::syncToDisk(handle, name) != 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == cannotFilter) GTEST_SKIP() << "system calls cannot be filtered here (an emulator)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a sync that failed was reported as done";
}

// The tick is the C library's coarse monotonic clock: not another clock,
// and in milliseconds.
TEST(LinuxClock, TickIsTheCoarseMonotonicClockInMilliseconds) {
    const auto libraryTick = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                          static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
    };
    for (int reading = 0; reading < 1000; ++reading) {
        const std::uint32_t before = libraryTick();
        const std::uint32_t tick = platform::millisecondTick();
        const std::uint32_t after = libraryTick();
        // Between the two, counted from `before` so that a wrap does not matter.
        ASSERT_LE(tick - before, after - before) << "before " << before << ", tick " << tick << ", after " << after;
    }
}

}  // namespace
