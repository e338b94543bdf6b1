// Descriptors (on Windows handles) of a test's own, for what it hands to a
// program it starts: pipes, shared files, and the bytes through them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace test_support {

// A descriptor (on Windows a handle) of the test's own, closed when the
// test is done with it.
class Descriptor {
public:
    explicit Descriptor(std::intptr_t fd) : fd_(fd) {}
#ifdef _WIN32
    explicit Descriptor(HANDLE handle) : fd_(reinterpret_cast<std::intptr_t>(handle)) {}
#endif
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    std::intptr_t get() const { return fd_; }
    void reset() {
#ifdef _WIN32
        if (fd_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
#else
        if (fd_ >= 0) ::close(static_cast<int>(fd_));
#endif
        fd_ = -1;
    }

private:
    std::intptr_t fd_;
};

// Waits, within reason, for something a running program is about to do.
inline bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

#ifdef _WIN32
inline std::string readAll(std::intptr_t handle) {
    std::string out;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(reinterpret_cast<HANDLE>(handle), chunk, sizeof chunk, &got, nullptr) && got > 0)
        out.append(chunk, got);
    return out;
}

inline void writeAllTo(std::intptr_t handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(reinterpret_cast<HANDLE>(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                                nullptr));
        ASSERT_GT(put, 0u);
        bytes.remove_prefix(put);
    }
}
#else
inline std::string readAll(std::intptr_t fd) {
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(static_cast<int>(fd), chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<std::size_t>(got));
    return out;
}

inline void writeAllTo(std::intptr_t fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(static_cast<int>(fd), bytes.data(), bytes.size());
        ASSERT_GT(put, 0);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}
#endif

}  // namespace test_support
