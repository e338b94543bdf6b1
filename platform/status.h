// The status numbers of failures, 0 being success. They keep the meanings
// of the Windows errors and the runtime errors that the program was first
// written against, on every system.
#pragma once

#include <cstdint>

namespace io {

enum Status : std::uint16_t {
    none = 0,
    fileNotFound = 2,
    pathNotFound = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,  // also a file in use, or a kind of file the opening refuses
    invalidHandle = 6,
    notEnoughMemory = 8,
    invalidParameter = 87,
    diskWriteError = 101,  // fewer bytes written out than were waiting
    fileNotOpen = 103,
    notOpenForInput = 104,
    notOpenForOutput = 105,
    brokenPipe = 109,
    diskFull = 112,
    deviceFailure = 162,  // the general failure (31), moved up by 131 as device errors are
    nameTooLong = 206,
    fileTooLarge = 223,
    nameNotResolved = 1921,
};

}  // namespace io
