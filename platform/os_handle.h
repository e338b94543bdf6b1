// An operating-system handle, opaque to everything above the platform layer.
#pragma once

#include <cstdint>

struct OsHandle {
    std::intptr_t value = -1;
};
