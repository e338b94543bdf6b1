// How many processors the system lets this process use, read from the texts
// that Linux gives about it: pure functions of those texts, so that each can
// be tried on sample lines.
#pragma once

#include <climits>
#include <string>
#include <string_view>

namespace processor_limits {

constexpr long noLimit = LONG_MAX;

// The folder of the process's cgroup, from /proc/self/cgroup: the unified
// hierarchy's ("0::/user.slice/...") and the one that holds the cpu
// controller in version 1 ("4:cpu,cpuacct:/..."); empty when none is named.
std::string unifiedCgroup(std::string_view procSelfCgroup);
std::string cpuControllerCgroup(std::string_view procSelfCgroup);

// Whole processors that a CPU quota allows: from cgroup v2's cpu.max
// ("150000 100000", or "max 100000" for none), and from cgroup v1's
// cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1 for none). A part
// of a processor does not count; a text that says nothing is no limit.
long processorsInCpuMax(std::string_view cpuMax);
long processorsInCfsQuota(std::string_view quota, std::string_view period);

}  // namespace processor_limits
