// Steps of a test that need mounts of their own (Linux, as root): taken in
// a child process with a private mount namespace, so that what they mount
// is gone when it ends and the rest of the system never sees it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// What the steps found: what went wrong (empty when nothing did), or why
// they could not be taken here (empty when they could).
struct ChildSteps {
    std::string wrong;
    std::string cannot;
};

// Takes `steps` in a child process in a mount namespace of its own, with a
// fresh tmpfs mounted on each of `tmpfsFolders`, and reports what they
// found there.
ChildSteps inPrivateMountNamespace(const std::vector<std::string>& tmpfsFolders,
                                   const std::function<void(ChildSteps&)>& steps);

}  // namespace test_support
