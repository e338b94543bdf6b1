#include "test_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// The real layer is built under another name (see test_platform.cmake).
#define platform native_platform
#include "platform/platform.h"
#undef platform

namespace {

enum Kind { openCall, readCall, writeCall, syncCall, closeCall, kindCount };
constexpr const char* kindNames[kindCount] = {"open", "read", "write", "sync", "close"};

struct Fault {
    int kind = kindCount;  // none
    long number = 0;
    std::uint16_t status = 0;
    bool shortWrite = false;
};

struct Settings {
    Fault fault;
    std::FILE* trace = nullptr;
    long calls[kindCount] = {};
    bool abortAtExit = false;
    // The name each open handle was opened under. Descriptor numbers and
    // handle values differ between systems and runs; names do not.
    std::map<std::intptr_t, std::string> names;
};

Fault parseFault(const char* text) {
    Fault fault;
    if (text == nullptr) return fault;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return fault;
    const std::string kind(text, colon);
    char* rest = nullptr;
    fault.number = std::strtol(colon + 1, &rest, 10);
    if (*rest == ':') fault.status = static_cast<std::uint16_t>(std::strtoul(rest + 1, &rest, 10));
    fault.shortWrite = std::strcmp(rest, ":short") == 0;
    for (int k = 0; k < kindCount; ++k)
        if (kind == kindNames[k]) fault.kind = k;
    return fault;
}

Settings& settings() {
    static Settings current = [] {
        Settings made;
        made.fault = parseFault(std::getenv("SLOVO_FAULT"));
        if (const char* path = std::getenv("SLOVO_TRACE")) made.trace = std::fopen(path, "ab");
        return made;
    }();
    return current;
}

std::string nameOf(OsHandle handle) {
    const auto& names = settings().names;
    const auto found = names.find(handle.value);
    return found != names.end() ? found->second : "handle " + std::to_string(handle.value);
}

OsHandle named(OsHandle handle, const char* name) {
    settings().names[handle.value] = name;
    return handle;
}

void trace(const char* what, const std::string& detail) {
    Settings& s = settings();
    if (s.trace == nullptr) return;
    std::fprintf(s.trace, "%s %s\n", what, detail.c_str());
    std::fflush(s.trace);
}

// Counts a call of the kind; true when it is the one to fail.
bool failsNow(Kind kind) {
    Settings& s = settings();
    return ++s.calls[kind] == s.fault.number && s.fault.kind == kind;
}

std::uint16_t faultStatus() { return settings().fault.status; }

// An opening that passes is remembered under the name it was made with.
template <class Open>
std::uint16_t traceOpening(const char* what, const std::string& name, OsHandle& handle, Open opening) {
    trace(what, name);
    if (failsNow(openCall)) return faultStatus();
    const std::uint16_t status = opening();
    if (status == 0) settings().names[handle.value] = name;
    return status;
}

}  // namespace

namespace test_platform {

void abortAtExit() { settings().abortAtExit = true; }

}  // namespace test_platform

namespace platform {

void startProcess() { native_platform::startProcess(); }
std::vector<std::string> programArguments(int argc, char** argv) {
    return native_platform::programArguments(argc, argv);
}
OsHandle standardInput() { return named(native_platform::standardInput(), test_platform::standardInputName); }
OsHandle standardOutput() { return named(native_platform::standardOutput(), test_platform::standardOutputName); }

std::uint16_t openExisting(const std::string& name, OsHandle& handle) {
    return traceOpening("open-read", name, handle, [&] { return native_platform::openExisting(name, handle); });
}

std::uint16_t openForWriting(const std::string& name, OsHandle& handle) {
    return traceOpening("open-write", name, handle, [&] { return native_platform::openForWriting(name, handle); });
}

std::uint16_t openCopy(const std::string& name, OsHandle& handle, OsHandle model) {
    return traceOpening("open-copy", name, handle, [&] { return native_platform::openCopy(name, handle, model); });
}

std::uint16_t holdStandard(OsHandle handle) {
    trace("hold-standard", nameOf(handle));
    if (failsNow(openCall)) return faultStatus();
    return native_platform::holdStandard(handle);
}

void releaseStandard(OsHandle handle) {
    trace("release-standard", nameOf(handle));
    native_platform::releaseStandard(handle);
}

std::uint16_t readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead) {
    trace("read", nameOf(handle));
    if (failsNow(readCall)) {
        bytesRead = 0;
        return faultStatus();
    }
    return native_platform::readSome(handle, bytes, size, bytesRead);
}

std::uint16_t writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten) {
    trace("write", nameOf(handle) + " " + std::to_string(size));
    if (failsNow(writeCall)) {
        bytesWritten = 0;
        if (settings().fault.shortWrite) native_platform::writeAll(handle, bytes, size / 2, bytesWritten);
        return faultStatus();
    }
    return native_platform::writeAll(handle, bytes, size, bytesWritten);
}

std::uint16_t closeHandle(OsHandle handle) {
    trace("close", nameOf(handle));
    settings().names.erase(handle.value);
    // The handle is gone either way, as a failed close leaves it.
    const std::uint16_t status = native_platform::closeHandle(handle);
    return failsNow(closeCall) ? faultStatus() : status;
}

std::uint16_t syncToDisk(OsHandle handle, const std::string& name) {
    trace("sync", name);
    if (failsNow(syncCall)) return faultStatus();
    return native_platform::syncToDisk(handle, name);
}

bool isCharacterDevice(OsHandle handle) { return native_platform::isCharacterDevice(handle); }
bool isStandardOrDevice(OsHandle handle) { return native_platform::isStandardOrDevice(handle); }
std::uint32_t millisecondTick() { return native_platform::millisecondTick(); }
std::uint32_t codeOffset(const void* address) { return native_platform::codeOffset(address); }
int callersOf(const void* from, const void** callers, int maxCount) {
    return native_platform::callersOf(from, callers, maxCount);
}

void exitProcess(int status) {
    if (settings().abortAtExit) {
        std::fprintf(stderr, "the process was ended with exit status %d\n", status);
        std::abort();
    }
    native_platform::exitProcess(status);
}

int idleOtherProcessors() { return native_platform::idleOtherProcessors(); }

}  // namespace platform
