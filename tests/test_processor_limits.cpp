// The texts Linux gives about the processors a process may use, read as the
// worker's start decision reads them: sample lines as the system writes
// them, and the ones it may write in other setups.
#include <gtest/gtest.h>

#include <string>

#include "platform/processor_limits.h"

using namespace processor_limits;

namespace {

TEST(ProcessorLimits, CgroupFoldersFromProcSelfCgroup) {
    const std::string unifiedOnly = "0::/user.slice/user-1000.slice/session-3.scope\n";
    const std::string hybrid =
        "12:pids:/user.slice\n"
        "4:cpu,cpuacct:/docker/abc123\n"
        "3:cpuset:/docker/abc123\n"
        "0::/docker/abc123\n";
    const std::string cpuAlone = "5:cpuacct:/a\n6:cpu:/b\n";
    EXPECT_EQ(unifiedCgroup(unifiedOnly), "/user.slice/user-1000.slice/session-3.scope");
    EXPECT_EQ(cpuControllerCgroup(unifiedOnly), "");
    EXPECT_EQ(unifiedCgroup(hybrid), "/docker/abc123");
    EXPECT_EQ(cpuControllerCgroup(hybrid), "/docker/abc123");
    // cpuacct and cpuset are other controllers.
    EXPECT_EQ(cpuControllerCgroup(cpuAlone), "/b");
    EXPECT_EQ(unifiedCgroup("0::/\n"), "/");
    EXPECT_EQ(unifiedCgroup(""), "");
    EXPECT_EQ(unifiedCgroup("garbage"), "");
}

TEST(ProcessorLimits, WholeProcessorsOfACgroupV2Quota) {
    const struct {
        const char* cpuMax;
        long processors;
    } cases[] = {
        {"max 100000\n", noLimit}, {"200000 100000\n", 2},     {"150000 100000\n", 1}, {"30000 100000\n", 0},
        {"100000 100000", 1},      {"400000 50000\n", 8},      {"", noLimit},          {"max\n", noLimit},
        {"100000 0\n", noLimit},   {"junk 100000\n", noLimit},
    };
    for (const auto& c : cases) EXPECT_EQ(processorsInCpuMax(c.cpuMax), c.processors) << c.cpuMax;
}

TEST(ProcessorLimits, WholeProcessorsOfACgroupV1Quota) {
    EXPECT_EQ(processorsInCfsQuota("-1\n", "100000\n"), noLimit);
    EXPECT_EQ(processorsInCfsQuota("30000\n", "100000\n"), 0);
    EXPECT_EQ(processorsInCfsQuota("150000\n", "100000\n"), 1);
    EXPECT_EQ(processorsInCfsQuota("200000\n", "100000\n"), 2);
    // Files that are not there read as nothing.
    EXPECT_EQ(processorsInCfsQuota("", ""), noLimit);
    EXPECT_EQ(processorsInCfsQuota("200000\n", ""), noLimit);
}

TEST(ProcessorLimits, RunnableThreadsFromLoadavg) {
    EXPECT_EQ(runnableInLoadavg("0.52 0.58 0.59 3/1058 4242\n"), 3);
    EXPECT_EQ(runnableInLoadavg("12.00 11.50 9.75 17/2311 98765\n"), 17);
    // Not the load averages, the process counts or the last process id.
    EXPECT_EQ(runnableInLoadavg("5.00 4.00 3.00 1/200 7\n"), 1);
    EXPECT_EQ(runnableInLoadavg(""), -1);
    EXPECT_EQ(runnableInLoadavg("0.52 0.58 0.59\n"), -1);
    EXPECT_EQ(runnableInLoadavg("0.52 0.58 0.59 x/1058 4242\n"), -1);
    EXPECT_EQ(runnableInLoadavg("0.52 0.58 0.59 0/1058 4242\n"), -1);
}

}  // namespace
