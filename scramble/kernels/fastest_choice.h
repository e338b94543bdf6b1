// Several implementations of one job, listed slowest first, each with a test
// of whether this processor runs it.
#pragma once

#include <span>
#include <vector>

template <class Choice>
const Choice& fastestSupported(std::span<const Choice> choices) {
    const Choice* best = &choices.front();
    for (const Choice& choice : choices)
        if (choice.supported()) best = &choice;
    return *best;
}

// Every choice this processor runs, for a caller that tries them all.
template <class Choice>
std::vector<const Choice*> allSupported(std::span<const Choice> choices) {
    std::vector<const Choice*> supported;
    for (const Choice& choice : choices)
        if (choice.supported()) supported.push_back(&choice);
    return supported;
}

inline bool alwaysSupported() { return true; }
