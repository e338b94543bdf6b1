// What a file was when the run had it open: which file it is and, for a
// disk file, how long it was and when it was last written. Opaque above the
// platform layer, which alone fills and compares it.
#pragma once

#include <cstdint>

struct FileState {
    std::uint64_t volume = 0;    // the device or volume
    std::uint64_t file[2] = {};  // the file on it
    std::uint64_t size = 0;      // disk files only
    std::int64_t lastWrite = 0;  // disk files only, in the system's own units
    bool onDisk = false;         // size and lastWrite mean something
    // False when the system may still set lastWrite: Windows sets it again
    // when a handle that wrote the file is closed.
    bool lastWriteFinal = true;

    bool operator==(const FileState&) const = default;
};
