// The latched number of the last stream failure. While it is non-zero every
// stream operation does nothing; a caller either takes it (and reports the
// failure itself) or checks it (and a failure ends the process).
#pragma once

#include <cstdint>

#include "platform/status.h"

inline io::Status IoStatus = io::none;

inline io::Status takeStatus() {
    const io::Status number = IoStatus;
    IoStatus = io::none;
    return number;
}

// Ends the process with the report of a failed stream operation; the code
// location is the place that called it. Does not return.
[[noreturn]] void fatalStop(io::Status number);
// The same, with the code location given.
[[noreturn]] void fatalStopAt(io::Status number, const void* location);

// The slow half of checkStatus, kept out of line so that the location it
// reports is the failing check in its caller.
[[noreturn]] void failCheckedStatus();

inline void checkStatus() {
    if (IoStatus != 0) [[unlikely]]
        failCheckedStatus();
}
