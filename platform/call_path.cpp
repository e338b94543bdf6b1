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

}  // namespace

std::uint32_t codeOffset(const void* address) {
    return static_cast<std::uint32_t>(codeAddress(address) - programImage().base);
}

// The frames after `from` that lie in the program, innermost first, up to the
// first frame outside it (the system's start-up).
int callersOf(const void* from, const void** callers, int maxCount) {
    constexpr int deepest = 320;
    void* frames[deepest];
    const int depth = captureStack(frames, deepest);
    const ProgramImage image = programImage();
    int first = 0;
    while (first < depth && codeAddress(frames[first]) != codeAddress(from)) ++first;
    int count = 0;
    for (int i = first + 1; i < depth && count < maxCount; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (address < image.start || address >= image.end) break;
        callers[count++] = frames[i];
    }
    return count;
}

const void* callerBelowLibrary() {
    constexpr int deepest = 320;
    void* frames[deepest];
    const int depth = captureStack(frames, deepest);
    const ProgramImage image = programImage();
    const auto inProgram = [&](const void* frame) {
        const auto address = reinterpret_cast<std::uintptr_t>(frame);
        return address >= image.start && address < image.end;
    };
    int i = 0;
    while (i < depth && inProgram(frames[i])) ++i;
    while (i < depth && !inProgram(frames[i])) ++i;
    return i < depth ? frames[i] : nullptr;
}

}  // namespace platform
