/*
 * Forks a child that does the mounting and runs the steps, and carries the outcome back over a
 * pipe as text. The child works on its own copy of memory, so only the two strings sent as bytes
 * reach the caller; anything else the steps change in memory is lost. The parent reads to the end
 * of the report, then waits, and accepts the text only after an exit with status 0.
 */
#include "mount_namespace.h"

#include <cerrno>
#include <exception>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

ChildSteps inPrivateMountNamespace(const std::vector<std::string>& tmpfsFolders,
                                   const std::function<void(ChildSteps&)>& steps) {
    ChildSteps found;
    if (::geteuid() != 0) {
        found.cannot = "only root may make a mount namespace of its own";
        return found;
    }
    int report[2];
    if (::pipe(report) != 0) {
        found.wrong = "no pipe for the child's report";
        return found;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // The report's first byte says which of the two follows.
        ChildSteps inChild;
        // A new namespace starts as a copy whose mounts may still be shared with the old one;
        // making them all private first keeps the tmpfs mounts below from spreading back.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            inChild.cannot = "no mount namespace of its own can be made here";
        for (const std::string& folder : tmpfsFolders)
            if (inChild.cannot.empty() && ::mount("slovotasovalka-test", folder.c_str(), "tmpfs", 0, nullptr) != 0)
                inChild.cannot = "no tmpfs can be mounted on " + folder + " here";
        // Nothing may leave the child but its report: not even an exception
        // into the test runner's copy.
        try {
            if (inChild.cannot.empty()) steps(inChild);
        } catch (const std::exception& failure) {
            inChild.wrong += std::string("an exception: ") + failure.what();
        }
        // The letter makes even a report with nothing wrong one byte long, a bare W, so the parent
        // can count an empty text as a failure.
        const std::string text = inChild.cannot.empty() ? "W" + inChild.wrong : "C" + inChild.cannot;
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t written = ::write(report[1], text.data() + at, text.size() - at);
            if (written <= 0) ::_exit(2);
            at += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    // Reading comes before waitpid: a report larger than the pipe holds would block the child's
    // write while the parent waited for its exit.
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    if (child < 0) {
        found.wrong = "no child process";
    } else if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
               text.empty()) {
        found.wrong = "the child ended before its report: " + text;
    } else if (text[0] == 'C') {
        found.cannot = text.substr(1);
    } else {
        found.wrong = text.substr(1);
    }
    return found;
}

}  // namespace test_support
