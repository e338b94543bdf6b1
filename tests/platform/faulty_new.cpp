// The faulty program's operator new: its allocations are calls of the kind
// alloc, failed on request as the test layer's resizeMemory is.
#include <cstdlib>
#include <new>

#include "test_platform.h"

void* operator new(std::size_t bytes) {
    if (test_platform::failsAllocation(bytes)) throw std::bad_alloc();
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
