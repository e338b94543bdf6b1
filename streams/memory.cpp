#include "memory.h"

#include "io_status.h"
#include "platform/platform.h"

void* growMemory(void* block, std::size_t bytes) {
    void* grown = platform::resizeMemory(block, bytes);
    if (grown == nullptr) fatalStop(io::notEnoughMemory);
    return grown;
}
