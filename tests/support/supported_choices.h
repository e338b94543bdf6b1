// The implementations of one job (the generator's kernels) that this
// processor runs, for a test or a fuzz target that tries
// each. Free of GoogleTest, which the fuzz targets do not link.
#pragma once

#include <span>
#include <vector>

namespace test_support {

template <class Choice>
std::vector<const Choice*> allSupported(std::span<const Choice> choices) {
    std::vector<const Choice*> supported;
    for (const Choice& choice : choices)
        if (choice.supported()) supported.push_back(&choice);
    return supported;
}

}  // namespace test_support
