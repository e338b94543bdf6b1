#include "call_path.h"

#include "platform.h"

namespace platform {

std::uint32_t codeOffset(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - programImage().base);
}

// The frames after `from` that lie in the program, innermost first, up to the
// first frame outside it (the system's start-up).
int callersOf(const void* from, const void** callers, int maxCount) {
    constexpr int deepest = 320;
    void* frames[deepest];
    const int depth = captureStack(frames, deepest);
    const ProgramImage image = programImage();
    int first = 0;
    while (first < depth && frames[first] != from) ++first;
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
