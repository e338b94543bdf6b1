// The faulty program's operator new: its allocations are calls of the kind
// alloc, failed on request as the test layer's other calls are. Every
// form without an alignment is replaced, each delete with its new, so that
// no block goes from one allocator to another's release (the address
// sanitizer's runtime has forms of its own); the aligned forms stay the
// library's, and are not counted.
#include <cstdlib>
#include <new>

#include "test_platform.h"

namespace {

void* allocate(std::size_t bytes, const void* asker) {
    if (test_platform::failsAllocation(bytes, asker)) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

// Each throws from its own frame, right above the program's frame that
// asked, where the fatal report is to find it.
void* operator new(std::size_t bytes) {
    if (void* block = allocate(bytes, __builtin_return_address(0))) return block;
    if (test_platform::failsAsTooLong()) throw test_platform::tooLongFailure();
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    if (void* block = allocate(bytes, __builtin_return_address(0))) return block;
    if (test_platform::failsAsTooLong()) throw test_platform::tooLongFailure();
    throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate(bytes, __builtin_return_address(0));
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate(bytes, __builtin_return_address(0));
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
