#include "test_platform.h"
#include "trace_format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/stat.h>
#endif

// The real layer is built under another name (see test_platform.cmake).
#define platform native_platform
#include "platform/platform.h"
#undef platform

namespace {

enum Kind {
    openCall,
    readCall,
    writeCall,
    syncCall,
    closeCall,
    allocCall,
    emptyCall,
    rewindCall,
    checkCall,
    kindCount
};
constexpr const char* kindNames[kindCount] = {"open",  "read",  "write",  "sync", "close",
                                              "alloc", "empty", "rewind", "check"};

struct Fault {
    int kind = kindCount;  // none
    long number = 0;
    io::Status status = io::none;
    bool shortWrite = false;
    bool persistent = false;  // every call of the kind from the N-th on fails
    bool tooLong = false;     // operator new throws std::length_error
};

enum class Action { none, append, rewrite, link, replace, move, fifo };
constexpr const char* actionNames[] = {"none", "append", "rewrite", "link", "replace", "move", "fifo"};

// Another program's step, taken at a chosen call.
struct Act {
    int kind = kindCount;  // none
    long number = 0;
    Action action = Action::none;
    std::string path;
    std::string with;
};

struct Settings {
    std::vector<Fault> faults;
    const Fault* failing = nullptr;  // the fault of the call failing now
    Act act;
    std::FILE* trace = nullptr;
    long calls[kindCount] = {};
    bool abortAtExit = false;
    int readLimit = 0;  // none
    // The answer to the question of processors for a worker, in place of
    // the system's; negative: the system's.
    int processors = -1;
    // The name each open handle was opened under. Descriptor numbers and
    // handle values differ between systems and runs; names do not.
    std::map<std::intptr_t, std::string> names;
};

int kindNamed(const std::string& name);

// While the layer keeps its own books, its allocations are not counted.
int ownWork = 0;
struct OwnWork {
    OwnWork() { ++ownWork; }
    ~OwnWork() { --ownWork; }
    OwnWork(const OwnWork&) = delete;
    OwnWork& operator=(const OwnWork&) = delete;
};
thread_local bool startingThread = false;

Fault parseFault(const char* text) {
    Fault fault;
    if (text == nullptr) return fault;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return fault;
    const std::string kind(text, colon);
    char* rest = nullptr;
    fault.number = std::strtol(colon + 1, &rest, 10);
    if (*rest == ':') fault.status = static_cast<io::Status>(std::strtoul(rest + 1, &rest, 10));
    fault.shortWrite = std::strcmp(rest, ":short") == 0;
    fault.persistent = std::strcmp(rest, ":persistent") == 0;
    fault.tooLong = std::strcmp(rest, ":length") == 0;
    fault.kind = kindNamed(kind);
    return fault;
}

// Faults apart by commas: each fails its own call.
std::vector<Fault> parseFaults(const char* text) {
    std::vector<Fault> faults;
    for (std::string rest = text != nullptr ? text : ""; !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        faults.push_back(parseFault(rest.substr(0, comma).c_str()));
        rest.erase(0, comma + 1);
    }
    return faults;
}

int kindNamed(const std::string& name) {
    for (int k = 0; k < kindCount; ++k)
        if (name == kindNames[k]) return k;
    return kindCount;
}

Act parseAct(const char* text) {
    Act act;
    if (text == nullptr) return act;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return act;
    char* rest = nullptr;
    act.number = std::strtol(colon + 1, &rest, 10);
    if (*rest != ':') return act;
    const std::string action = rest + 1;
    for (int a = 0; a < static_cast<int>(std::size(actionNames)); ++a)
        if (action == actionNames[a]) act.action = static_cast<Action>(a);
    act.kind = kindNamed(std::string(text, colon));
    const char* path = std::getenv("SLOVO_ACT_PATH");
    const char* with = std::getenv("SLOVO_ACT_WITH");
    act.path = path != nullptr ? path : "";
    act.with = with != nullptr ? with : "";
    return act;
}

Settings& settings() {
    const OwnWork own;
    static Settings current = [] {
        Settings made;
        made.faults = parseFaults(std::getenv("SLOVO_FAULT"));
        made.act = parseAct(std::getenv("SLOVO_ACT"));
        if (const char* path = std::getenv("SLOVO_TRACE")) made.trace = std::fopen(path, "ab");
        if (const char* processors = std::getenv("SLOVO_PROCESSORS"))
            made.processors = static_cast<int>(std::strtol(processors, nullptr, 10));
        return made;
    }();
    return current;
}

std::string nameOf(OsHandle handle) {
    const OwnWork own;
    const auto& names = settings().names;
    const auto found = names.find(handle.value);
    return found != names.end() ? found->second : "handle " + std::to_string(handle.value);
}

OsHandle named(OsHandle handle, const char* name) {
    const OwnWork own;
    settings().names[handle.value] = name;
    return handle;
}

void writeTrace(const std::string& line) {
    const OwnWork own;
    Settings& s = settings();
    if (s.trace == nullptr) return;
    std::fputs(line.c_str(), s.trace);
    std::fflush(s.trace);
}

void trace(const char* what, const std::string& subject) {
    const OwnWork own;
    writeTrace(test_platform::formatTraceLine(what, subject));
}

// Writes as a program that asks for the file first: not while anyone holds
// it (a lock here, share mode 0 on Windows). An append adds the bytes; a
// rewrite puts bytes of the file's own size over it and sets its last write
// back, as a careful tool that keeps times does.
bool writeCarefully(const std::string& path, const std::string& bytes, bool append) {
    std::error_code error;
    // The test files are small: their size fits any size_t.
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path, error));
    const auto lastWrite = std::filesystem::last_write_time(path, error);
    if (error) return false;
    std::FILE* file = std::fopen(path.c_str(), append ? "ab" : "r+b");
    if (file == nullptr) return false;
#ifndef _WIN32
    if (::flock(::fileno(file), LOCK_EX | LOCK_NB) != 0) {
        std::fclose(file);
        return false;
    }
#endif
    std::string written = bytes;
    if (!append) written = written.substr(0, size) + std::string(size - std::min(size, bytes.size()), 'x');
    const bool complete = std::fwrite(written.data(), 1, written.size(), file) == written.size();
    if (std::fclose(file) != 0 || !complete) return false;
    if (!append) std::filesystem::last_write_time(path, lastWrite, error);
    return !error;
}

bool takeStep(const Act& act) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string aside = act.path + ".step";
    switch (act.action) {
    case Action::append: return writeCarefully(act.path, act.with, true);
    case Action::rewrite: return writeCarefully(act.path, act.with, false);
    case Action::link:
        fs::create_symlink(act.with, aside, error);
        if (!error) fs::rename(aside, act.path, error);
        return !error;
    case Action::replace: fs::rename(act.with, act.path, error); return !error;
    case Action::move: fs::rename(act.path, act.with, error); return !error;
    case Action::fifo:
#ifndef _WIN32
        if (::mkfifo(aside.c_str(), 0666) != 0) return false;
        fs::rename(aside, act.path, error);
        return !error;
#else
        return false;
#endif
    case Action::none: break;
    }
    return false;
}

// Counts a call of the kind, takes the step set for it, if any; true when
// it is the call to fail.
bool failsNow(Kind kind) {
    const OwnWork own;
    Settings& s = settings();
    const long number = ++s.calls[kind];
    if (s.act.kind == kind && s.act.number == number) {
        const bool done = takeStep(s.act);
        trace("act", std::string(actionNames[static_cast<int>(s.act.action)]) + (done ? " done" : " refused"));
    }
    for (const Fault& fault : s.faults) {
        if (fault.kind == kind && (number == fault.number || (fault.persistent && number > fault.number))) {
            s.failing = &fault;
            return true;
        }
    }
    return false;
}

io::Status faultStatus() { return settings().failing->status; }

// An opening that passes is remembered under the name it was made with.
template <class Open>
io::Status traceOpening(const char* what, const std::string& name, OsHandle& handle, Open opening) {
    const bool fails = failsNow(openCall);
    const io::Status status = fails ? faultStatus() : opening();
    // Written once the opening is over, so that what the opening itself
    // allocates (a UTF-16 name, say) comes before it in the trace.
    trace(what, name);
    const OwnWork own;
    if (status == 0) settings().names[handle.value] = name;
    return status;
}

}  // namespace

namespace test_platform {

void abortAtExit() { settings().abortAtExit = true; }

void limitReads(int bytes) { settings().readLimit = bytes; }

bool failsAllocation(std::size_t bytes, const void* asker) {
    if (!startingThread || ownWork > 0) return false;
    const OwnWork own;
    writeTrace(formatNewLine(static_cast<long>(bytes), native_platform::codeOffset(asker)));
    return failsNow(allocCall);
}

bool failsAsTooLong() { return settings().failing != nullptr && settings().failing->tooLong; }

std::length_error tooLongFailure() {
    const OwnWork own;
    return std::length_error("a container that cannot grow");
}

}  // namespace test_platform

namespace platform {

void startProcess(TextForm form) {
    native_platform::startProcess(form);
    startingThread = true;
}
std::string_view systemLineEnd() { return native_platform::systemLineEnd(); }
std::vector<std::string> programArguments(int argc, char** argv) {
    return native_platform::programArguments(argc, argv);
}
OsHandle standardInput() { return named(native_platform::standardInput(), test_platform::standardInputName); }
OsHandle standardOutput() { return named(native_platform::standardOutput(), test_platform::standardOutputName); }

io::Status openExisting(const std::string& name, OsHandle& handle) {
    return traceOpening("open-read", name, handle, [&] { return native_platform::openExisting(name, handle); });
}

io::Status openForUpdate(const std::string& name, OsHandle& handle, bool& writable) {
    return traceOpening("open-update", name, handle,
                        [&] { return native_platform::openForUpdate(name, handle, writable); });
}

io::Status openForWriting(const std::string& name, OsHandle& handle) {
    return traceOpening("open-write", name, handle, [&] { return native_platform::openForWriting(name, handle); });
}

io::Status openCopy(const std::string& name, OsHandle& handle, OsHandle model) {
    return traceOpening("open-copy", name, handle, [&] { return native_platform::openCopy(name, handle, model); });
}

io::Status emptyFile(OsHandle handle) {
    trace("empty", nameOf(handle));
    if (failsNow(emptyCall)) return faultStatus();
    return native_platform::emptyFile(handle);
}

io::Status rewindFile(OsHandle handle) {
    trace("rewind", nameOf(handle));
    if (failsNow(rewindCall)) return faultStatus();
    return native_platform::rewindFile(handle);
}

io::Status leadsTo(const std::string& name, OsHandle handle) {
    trace("check", name);
    if (failsNow(checkCall)) return faultStatus();
    return native_platform::leadsTo(name, handle);
}

io::Status holdStandard(OsHandle handle) {
    trace("hold-standard", nameOf(handle));
    if (failsNow(openCall)) return faultStatus();
    return native_platform::holdStandard(handle);
}

void releaseStandard(OsHandle handle) {
    trace("release-standard", nameOf(handle));
    native_platform::releaseStandard(handle);
}

io::Status readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead) {
    trace("read", nameOf(handle));
    if (failsNow(readCall)) {
        bytesRead = 0;
        return faultStatus();
    }
    const int limit = settings().readLimit;
    return native_platform::readSome(handle, bytes, limit > 0 ? std::min(size, limit) : size, bytesRead);
}

io::Status writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten) {
    {
        const OwnWork own;
        writeTrace(test_platform::formatWriteLine(nameOf(handle), size));
    }
    if (failsNow(writeCall)) {
        bytesWritten = 0;
        if (settings().failing->shortWrite) native_platform::writeAll(handle, bytes, size / 2, bytesWritten);
        return faultStatus();
    }
    return native_platform::writeAll(handle, bytes, size, bytesWritten);
}

io::Status closeHandle(OsHandle handle) {
    {
        const OwnWork own;
        trace("close", nameOf(handle));
        settings().names.erase(handle.value);
    }
    // The handle is gone either way, as a failed close leaves it.
    const io::Status status = native_platform::closeHandle(handle);
    return failsNow(closeCall) ? faultStatus() : status;
}

io::Status syncToDisk(OsHandle handle, const std::string& name) {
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
const void* callerBelowLibrary() { return native_platform::callerBelowLibrary(); }

namespace {

// The process's threads now, for a run whose processors answer was set:
// once when it is asked, once at the end, so that a worker shows as the
// difference whatever an emulator runs beside the program.
void traceThreads() {
#ifndef _WIN32
    if (settings().processors < 0) return;
    std::FILE* file = std::fopen("/proc/self/status", "r");
    char line[256];
    while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, "Threads:", 8) == 0)
            trace("threads", std::to_string(std::strtol(line + 8, nullptr, 10)));
    if (file != nullptr) std::fclose(file);
#endif
}

}  // namespace

void exitProcess(int status) {
    traceThreads();
    if (settings().abortAtExit) {
        std::fprintf(stderr, "the process was ended with exit status %d\n", status);
        std::abort();
    }
    native_platform::exitProcess(status);
}

int otherProcessors() {
    const int processors = settings().processors;
    const int others = processors >= 0 ? processors : native_platform::otherProcessors();
    traceThreads();
    trace("processors", std::to_string(others));
    return others;
}

}  // namespace platform
