// What the Linux platform layer does where the fault platform cannot reach,
// as it fails calls above this layer: inside its sync, its clock, and the
// processors it finds for a worker thread.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mount_namespace.h"
#include "platform/platform.h"
#include "platform/processor_limits.h"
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

// This thread alone on the first processor of its affinity set; false if
// it cannot be.
bool onOneProcessor() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}

int allowedProcessors() {
    cpu_set_t allowed;
    return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

// A process that may run on one processor only, whatever the machine has,
// has none for a worker.
TEST(LinuxProcessors, OneInTheAffinitySetLeavesNoneForAWorker) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    ASSERT_TRUE(onOneProcessor());
    const int others = platform::otherProcessors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(others, 0);
}

// The CPU quota of the process's cgroup, from a cgroup tree of the test's
// own mounted over the system's, which has no version-1 controller: its
// quota counts in whole processors, and the missing version-1 files do not
// lift it.
TEST(LinuxProcessors, CgroupV2QuotaCountsWithoutVersion1Controller) {
    const int processors = allowedProcessors();
    if (processors < 2) GTEST_SKIP() << "one processor here: no quota can leave fewer";
    std::string cgroups;
    {
        std::ifstream in("/proc/self/cgroup");
        cgroups.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string folder = processor_limits::unifiedCgroup(cgroups);
    if (!folder.starts_with('/')) GTEST_SKIP() << "no cgroup v2 hierarchy names this process's cgroup";
    struct Case {
        const char* label;
        const char* cpuMax;  // of the process's own cgroup
        bool oneProcessor;   // the affinity set cut to one processor
        int others;
    };
    const Case cases[] = {
        {"no quota", "max 100000\n", false, processors - 1},
        {"quota of one processor", "100000 100000\n", false, 0},
        {"quota of one and a half", "150000 100000\n", false, 0},
        {"no quota, one processor allowed", "max 100000\n", true, 0},
    };
    const ChildSteps found = inPrivateMountNamespace({"/sys/fs/cgroup"}, [&](ChildSteps& steps) {
        const fs::path own = fs::path("/sys/fs/cgroup") / folder.substr(1);
        fs::create_directories(own);
        for (const Case& c : cases) {
            std::ofstream(own / "cpu.max") << c.cpuMax;
            if (c.oneProcessor && !onOneProcessor()) {
                steps.cannot = "the affinity set cannot be cut here";
                return;
            }
            const int others = platform::otherProcessors();
            if (others != c.others)
                steps.wrong += std::string(c.label) + ": " + std::to_string(others) + " other processors, not " +
                               std::to_string(c.others) + "\n";
        }
    });
    if (!found.cannot.empty()) GTEST_SKIP() << found.cannot;
    EXPECT_EQ(found.wrong, "");
}

}  // namespace
