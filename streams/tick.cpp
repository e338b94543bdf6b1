/*
 * Passes the platform layer's tick through unchanged.
 */
#include "tick.h"

#include "platform/platform.h"

// Unsigned subtraction of two ticks survives one wrap.
std::uint32_t millisecondTick() { return platform::millisecondTick(); }
