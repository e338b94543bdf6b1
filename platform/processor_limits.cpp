#include "processor_limits.h"

#include <charconv>

namespace processor_limits {
namespace {

// The leading decimal number of `text`, after blanks; false when none.
bool leadingNumber(std::string_view text, long& number) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    return std::from_chars(first, last, number).ec == std::errc{};
}

long wholeProcessors(long quota, long period) {
    if (quota < 0 || period <= 0) return noLimit;
    return quota / period;
}

// The path of the first line "ID:CONTROLLERS:PATH" whose controllers pass `wanted`.
template <class Wanted>
std::string cgroupOf(std::string_view text, Wanted wanted) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        if (wanted(line.substr(0, first), line.substr(first + 1, second - first - 1)))
            return std::string(line.substr(second + 1));
    }
    return {};
}

}  // namespace

std::string unifiedCgroup(std::string_view procSelfCgroup) {
    return cgroupOf(procSelfCgroup,
                    [](std::string_view id, std::string_view controllers) { return id == "0" && controllers.empty(); });
}

std::string cpuControllerCgroup(std::string_view procSelfCgroup) {
    return cgroupOf(procSelfCgroup, [](std::string_view, std::string_view controllers) {
        while (!controllers.empty()) {
            const std::size_t comma = controllers.find(',');
            if (controllers.substr(0, comma) == "cpu") return true;
            controllers = comma == std::string_view::npos ? std::string_view() : controllers.substr(comma + 1);
        }
        return false;
    });
}

long processorsInCpuMax(std::string_view cpuMax) {
    long quota = 0;
    long period = 0;
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos || !leadingNumber(cpuMax.substr(0, space), quota) ||
        !leadingNumber(cpuMax.substr(space + 1), period))
        return noLimit;  // "max", or nothing readable
    return wholeProcessors(quota, period);
}

long processorsInCfsQuota(std::string_view quota, std::string_view period) {
    long quotaMicroseconds = 0;
    long periodMicroseconds = 0;
    if (!leadingNumber(quota, quotaMicroseconds) || !leadingNumber(period, periodMicroseconds)) return noLimit;
    return wholeProcessors(quotaMicroseconds, periodMicroseconds);
}

}  // namespace processor_limits
