// What the Windows platform layer does inside its sync, where the fault
// platform cannot reach: it fails calls above this layer.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/platform.h"
#include "test_support.h"

using namespace test_support;

namespace {

// A flush that the system refuses (a handle without write access; Wine
// refuses it as Windows does) comes back as a failure: the sync asks for
// it rather than taking the data as written.
TEST(WindowsSync, ReportsAFlushThatTheSystemRefuses) {
    ScratchDir dir;
    const std::string name = dir.file("f.txt");
    writeFile(name, "abc");
    const HANDLE file = ::CreateFileW(pathOf(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    EXPECT_NE(platform::syncToDisk(OsHandle{reinterpret_cast<std::intptr_t>(file)}, name), 0);
    ::CloseHandle(file);
}

}  // namespace
