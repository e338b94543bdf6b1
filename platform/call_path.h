// The callers on a captured call stack, shared by the platform layers; only
// how the stack is captured and where the program lies differ between them.
#pragma once

#include <cstdint>

// The frames after `from` that lie in [imageStart, imageEnd), innermost
// first, up to the first frame outside the program (the system's start-up);
// gives their number.
inline int callersInImage(void* const* frames, int depth, const void* from, std::uintptr_t imageStart,
                          std::uintptr_t imageEnd, const void** callers, int maxCount) {
    int first = 0;
    while (first < depth && frames[first] != from) ++first;
    int count = 0;
    for (int i = first + 1; i < depth && count < maxCount; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (address < imageStart || address >= imageEnd) break;
        callers[count++] = frames[i];
    }
    return count;
}
