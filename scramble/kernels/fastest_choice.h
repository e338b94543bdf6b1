// Several implementations of one job, listed slowest first, each with a test
// of whether this processor runs it.
#pragma once

#include <span>

template <class Choice>
const Choice& fastestSupported(std::span<const Choice> choices) {
    const Choice* best = &choices.front();
    for (const Choice& choice : choices)
        if (choice.supported()) best = &choice;
    return *best;
}

inline bool alwaysSupported() { return true; }
