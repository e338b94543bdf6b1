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

}  // namespace
