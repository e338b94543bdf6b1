// What the fuzz targets share: a scratch folder in memory, start-up with every end of the process an abort, the
// scrambling rule as a check, and a failed check as an abort.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "files.h"
#include "platform/platform.h"
#include "scrambling_check.h"
#include "streams/text_stream.h"
#include "test_platform.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The target's one scratch folder, on a memory file system where there is
// one (the in-place mode syncs its backup at every run), removed when the
// process ends normally.
inline const test_support::ScratchDir& scratchFolder() {
    static const test_support::ScratchDir folder(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return folder;
}

using test_support::readFile;
using test_support::writeFile;

// Start-up as the program's own, with its console lines going nowhere: the
// targets write them at every run.
inline void startQuietly() {
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere < 0 || ::dup2(nowhere, 1) < 0) fail("cannot silence standard output");
    ::close(nowhere);
    test_platform::abortAtExit();
    platform::startProcess(TextForm::codePages);
    startStreams(TextForm::codePages);
}

// Fails, saying what and where, when `fault` says something is wrong.
inline void requireNoFault(const std::string& fault, const char* what) {
    if (!fault.empty()) fail((std::string(what) + ": " + fault).c_str());
}

}  // namespace fuzz
