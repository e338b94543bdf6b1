#include "tick.h"

#include "platform.h"

std::uint32_t millisecondTick() { return platform::millisecondTick(); }
