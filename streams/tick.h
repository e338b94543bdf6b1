// The millisecond tick counter: milliseconds from a fixed point, as an
// unsigned 32-bit value that wraps.
#pragma once

#include <cstdint>

std::uint32_t millisecondTick();
