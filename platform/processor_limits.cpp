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

// The part of `text` before the first `separator`, taken off it with the
// separator; all of it when there is none.
std::string_view takeField(std::string_view& text, char separator) {
    const std::size_t end = text.find(separator);
    const std::string_view field = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return field;
}

// The path of the first line "ID:CONTROLLERS:PATH" whose controllers pass `wanted`.
template <class Wanted>
std::string cgroupOf(std::string_view text, Wanted wanted) {
    while (!text.empty()) {
        std::string_view line = takeField(text, '\n');
        const std::string_view id = takeField(line, ':');
        if (line.find(':') == std::string_view::npos) continue;
        const std::string_view controllers = takeField(line, ':');
        if (wanted(id, controllers)) return std::string(line);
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
        while (!controllers.empty())
            if (takeField(controllers, ',') == "cpu") return true;
        return false;
    });
}

// "QUOTA PERIOD": the two numbers of version 1's files on one line.
long processorsInCpuMax(std::string_view cpuMax) {
    const std::string_view quota = takeField(cpuMax, ' ');
    return processorsInCfsQuota(quota, cpuMax);
}

long processorsInCfsQuota(std::string_view quota, std::string_view period) {
    long quotaMicroseconds = 0;
    long periodMicroseconds = 0;
    if (!leadingNumber(quota, quotaMicroseconds) || !leadingNumber(period, periodMicroseconds)) return noLimit;
    if (quotaMicroseconds < 0 || periodMicroseconds <= 0) return noLimit;
    return quotaMicroseconds / periodMicroseconds;
}

}  // namespace processor_limits
