// The platform layer of the fuzz targets: the real one, except that ending
// the process aborts. A fuzzer sees an abort as a finding, and a target that
// reaches the fatal stop (or any other end of the process) has found one.
#include <cstdio>
#include <cstdlib>

// The real layer is built under another name (see fuzz/CMakeLists.txt).
#define platform native_platform
#include "platform/platform.h"
#undef platform

namespace platform {

void startProcess() { native_platform::startProcess(); }
std::vector<std::string> programArguments(int argc, char** argv) {
    return native_platform::programArguments(argc, argv);
}
OsHandle standardInput() { return native_platform::standardInput(); }
OsHandle standardOutput() { return native_platform::standardOutput(); }
std::uint16_t openExisting(const std::string& name, OsHandle& handle) {
    return native_platform::openExisting(name, handle);
}
std::uint16_t openForWriting(const std::string& name, OsHandle& handle) {
    return native_platform::openForWriting(name, handle);
}
std::uint16_t openCopy(const std::string& name, OsHandle& handle, OsHandle model) {
    return native_platform::openCopy(name, handle, model);
}
std::uint16_t holdStandard(OsHandle handle) { return native_platform::holdStandard(handle); }
void releaseStandard(OsHandle handle) { native_platform::releaseStandard(handle); }
std::uint16_t readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead) {
    return native_platform::readSome(handle, bytes, size, bytesRead);
}
std::uint16_t writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten) {
    return native_platform::writeAll(handle, bytes, size, bytesWritten);
}
std::uint16_t closeHandle(OsHandle handle) { return native_platform::closeHandle(handle); }
std::uint16_t syncToDisk(OsHandle handle, const std::string& name) {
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
    std::fprintf(stderr, "the process was ended with exit status %d\n", status);
    std::abort();
}

}  // namespace platform
