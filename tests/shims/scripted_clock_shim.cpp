// Preloaded into the program: the coarse monotonic clock, the one that the
// random source reads, becomes the tests' scripted clock, as a time faker
// that users preload would make it. The ticks listed in
// SLOVO_SCRIPTED_TICKS (decimal, comma-separated) come first. Every other
// clock is the C library's.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>

#include "scripted_clock.h"

namespace {

test_support::ScriptedClock& scripted() {
    static test_support::ScriptedClock scripted = [] {
        test_support::ScriptedClock made;
        const char* text = std::getenv("SLOVO_SCRIPTED_TICKS");
        while (text != nullptr && *text != '\0') {
            char* end = nullptr;
            made.ticks.push_back(static_cast<std::uint32_t>(std::strtoul(text, &end, 10)));
            text = *end == ',' ? end + 1 : nullptr;
        }
        return made;
    }();
    return scripted;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* now) {
    if (id != CLOCK_MONOTONIC_COARSE) {
        using Reader = int (*)(clockid_t, timespec*);
        static const auto library = reinterpret_cast<Reader>(::dlsym(RTLD_NEXT, "clock_gettime"));
        return library(id, now);
    }
    const std::uint32_t tick = scripted().next();
    now->tv_sec = static_cast<time_t>(tick / 1000);
    now->tv_nsec = static_cast<long>(tick % 1000) * 1000000;
    return 0;
}
