#include "call_path.h"

#include "platform.h"

namespace platform {

namespace {

// A code address as the unwinder gives it: on 32-bit ARM a return address
// into Thumb code has its lowest bit set, which the unwinder clears.
std::uintptr_t codeAddress(const void* address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
#ifdef __arm__
    return value & ~std::uintptr_t{1};
#else
    return value;
#endif
}

// The return addresses on the stack now, innermost first, and which of them
// lie in the program.
struct Stack {
    static constexpr int deepest = 320;
    void* frames[deepest];
    int depth = captureStack(frames, deepest);
    ProgramImage image = programImage();

    bool inProgram(int i) const {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        return address >= image.start && address < image.end;
    }
};

}  // namespace

std::uint32_t codeOffset(const void* address) {
    return static_cast<std::uint32_t>(codeAddress(address) - programImage().base);
}

// The frames after `from` that lie in the program, innermost first, up to the
// first frame outside it (the system's start-up).
int callersOf(const void* from, const void** callers, int maxCount) {
    Stack stack;
    int first = 0;
    while (first < stack.depth && codeAddress(stack.frames[first]) != codeAddress(from)) ++first;
    int count = 0;
    for (int i = first + 1; i < stack.depth && count < maxCount && stack.inProgram(i); ++i)
        callers[count++] = stack.frames[i];
    return count;
}

const void* callerBelowLibrary() {
    Stack stack;
    int i = 0;
    while (i < stack.depth && stack.inProgram(i)) ++i;
    while (i < stack.depth && !stack.inProgram(i)) ++i;
    return i < stack.depth ? stack.frames[i] : nullptr;
}

}  // namespace platform
