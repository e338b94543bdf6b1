// The platform layer on Windows: kernel32 handles opened with share mode 0,
// and a check of named files against the files of the standard handles,
// whose share mode the program's caller chose (a Unix shell under Wine
// gives none).
#include "platform.h"
#include "call_path.h"
#include "command_line.h"

#include <windows.h>

namespace platform {
namespace {

// The standard streams are named by their slot, not by the handle found in
// it at start: whatever the slot holds when the stream is used is what the
// stream uses, as descriptors 0 and 1 are on other systems.
constexpr std::intptr_t inputSlot = -10;   // STD_INPUT_HANDLE
constexpr std::intptr_t outputSlot = -11;  // STD_OUTPUT_HANDLE
constexpr std::intptr_t errorSlot = -12;   // STD_ERROR_HANDLE

bool isSlot(OsHandle handle) {
    return handle.value == inputSlot || handle.value == outputSlot || handle.value == errorSlot;
}

HANDLE handleOf(OsHandle handle) {
    if (isSlot(handle)) return ::GetStdHandle(static_cast<DWORD>(handle.value));
    return reinterpret_cast<HANDLE>(handle.value);
}

// Windows error to status number: below 19 as it is; the device errors 19
// to 31 moved up by 131; sharing violation, folder not empty and file
// exists are all "access refused". A failure never reads as success.
std::uint16_t statusOf(DWORD error) {
    if (error == 0) return io::deviceFailure;
    if (error < 19) return static_cast<std::uint16_t>(error);
    if (error <= 31) return static_cast<std::uint16_t>(error + 131);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_DIR_NOT_EMPTY || error == ERROR_ALREADY_EXISTS)
        return io::accessDenied;
    const auto low = static_cast<std::uint16_t>(error);
    if (low == 0) return io::deviceFailure;
    return low;
}

std::uint16_t lastStatus() { return statusOf(::GetLastError()); }

// Names may use "/" between folders, as on other systems; the file system
// is given its own separator.
std::string systemName(const std::string& name) {
    std::string converted = name;
    for (char& c : converted)
        if (c == '/') c = '\\';
    return converted;
}

// Handles of the program's files are inheritable, so that a program it
// might start could be handed them.
// `existed` tells whether an opening that may create found the file there.
std::uint16_t createFile(const std::string& name, DWORD access, DWORD disposition, HANDLE& handle,
                         bool* existed = nullptr) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle =
        ::CreateFileA(systemName(name).c_str(), access, 0, &inheritable, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastStatus();
    if (existed != nullptr) *existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    return 0;
}

// The file behind a handle: a disk file by volume and file id, the same
// under any name or handle; a pipe by its handle.
struct FileIdentity {
    bool onDisk = false;
    std::uint64_t volume = 0;  // 0: not known
    std::uint64_t idHigh = 0;
    std::uint64_t idLow = 0;
};

// Wine cannot tell the volume of a handle that it made from a Unix
// descriptor (a shell's redirection); the file id alone decides then.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.onDisk == b.onDisk && a.idHigh == b.idHigh && a.idLow == b.idLow &&
           (a.volume == b.volume || (a.onDisk && (a.volume == 0 || b.volume == 0)));
}

// False for what is not held: a console, or no handle at all.
bool identify(HANDLE handle, FileIdentity& identity) {
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_DISK) {
        FILE_ID_INFO id;
        if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
            std::uint64_t halves[2];
            static_assert(sizeof halves == sizeof id.FileId.Identifier);
            ::CopyMemory(halves, id.FileId.Identifier, sizeof halves);
            identity = {true, id.VolumeSerialNumber, halves[1], halves[0]};
            return true;
        }
        // Systems older than Windows 8 know only the 64-bit index.
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(handle, &info)) return false;
        identity = {true, info.dwVolumeSerialNumber, 0,
                    (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
        return true;
    }
    if (type != FILE_TYPE_PIPE) return false;
    identity = {false, 0, 0, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle))};
    return true;
}

// The file behind a standard slot.
struct SlotFile {
    std::intptr_t slot = 0;  // 0: none
    FileIdentity identity;
};

// Files that streams hold through standard slots.
SlotFile heldStandard[3];
// The disk files of the standard handles the program was started with.
SlotFile startedWith[3];

// Whether a named opening reaches a file of the standard handles that the
// run must not have twice. Writing: any of them, which the run reads or
// writes, or the caller does. Reading: standard output's or error's, which
// may be written, and standard input's only while a stream reads it.
bool meetsStandardFile(HANDLE file, bool forWriting) {
    FileIdentity identity;
    if (!identify(file, identity) || !identity.onDisk) return false;
    for (const SlotFile& started : startedWith) {
        if (started.slot == 0 || !sameFile(started.identity, identity)) continue;
        if (forWriting || started.slot != inputSlot) return true;
    }
    for (const SlotFile& held : heldStandard)
        if (held.slot != 0 && sameFile(held.identity, identity)) return true;
    return false;
}

std::uint16_t refuseOpening(HANDLE file) {
    ::CloseHandle(file);
    return io::accessDenied;
}

// A pipe end that another program switched to no-wait mode: reads and
// writes return at once, with nothing done, until the other end is ready.
bool isNoWaitPipe(HANDLE handle) {
    DWORD state = 0;
    return ::GetFileType(handle) == FILE_TYPE_PIPE &&
           ::GetNamedPipeHandleState(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) &&
           (state & PIPE_NOWAIT) != 0;
}

// Long enough to leave the processor to the other end, short enough not to
// slow a steady stream much.
void awaitOtherEnd() { ::Sleep(1); }

}  // namespace

void startProcess() {
    // A device error is a status for the program, not a dialog box for the user.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // A slot that names no open handle is emptied, so that using it fails as
    // it would have, and no file the program opens later is taken for it.
    const std::intptr_t slots[] = {inputSlot, outputSlot, errorSlot};
    for (int i = 0; i < 3; ++i) {
        const std::intptr_t slot = slots[i];
        const HANDLE handle = ::GetStdHandle(static_cast<DWORD>(slot));
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
        DWORD flags = 0;
        if (!::GetHandleInformation(handle, &flags) && ::GetLastError() == ERROR_INVALID_HANDLE) {
            ::SetStdHandle(static_cast<DWORD>(slot), nullptr);
            continue;
        }
        FileIdentity identity;
        if (identify(handle, identity) && identity.onDisk) startedWith[i] = {slot, identity};
    }
}

namespace {

// The command line as one string in the ANSI code page, with no character
// turned into a different one: what the code page lacks becomes "?", which
// no file name may hold.
std::string commandLine() {
    const wchar_t* const wide = ::GetCommandLineW();
    const int length = ::lstrlenW(wide);
    if (length == 0) return {};
    // A best fit would make "résumé.txt" the name of another file, resume.txt;
    // "?" is a character no file name may hold. A UTF-8 code page lacks
    // nothing and takes no such flag.
    const bool utf8 = ::GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* const unknown = utf8 ? nullptr : "?";
    const int size = ::WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0, unknown, nullptr);
    std::string line(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_ACP, flags, wide, length, line.data(), size, unknown, nullptr);
    return line;
}

}  // namespace

// The C runtime's argv follows other rules (backslash escapes, no single
// quotes): the line is split the program's own way, and the program's name
// that comes first is no argument.
std::vector<std::string> programArguments(int, char**) {
    std::vector<std::string> items = splitCommandLine(commandLine());
    if (!items.empty()) items.erase(items.begin());
    return items;
}

OsHandle standardInput() { return {inputSlot}; }
OsHandle standardOutput() { return {outputSlot}; }

std::uint16_t openExisting(const std::string& name, OsHandle& handle) {
    HANDLE file;
    if (const std::uint16_t status = createFile(name, GENERIC_READ, OPEN_EXISTING, file)) return status;
    if (meetsStandardFile(file, false)) return refuseOpening(file);
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

namespace {

// Opens for writing; a copy must go to a disk file.
std::uint16_t openWritable(const std::string& name, OsHandle& handle, bool copy) {
    HANDLE file;
    // Opened without emptying: the file is emptied only once it may be ours;
    // reading its attributes tells what file it is.
    bool existed = false;
    if (const std::uint16_t status =
            createFile(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, file, &existed))
        return status;
    if (copy && ::GetFileType(file) != FILE_TYPE_DISK) return refuseOpening(file);
    if (existed && meetsStandardFile(file, true)) return refuseOpening(file);
    if (existed && ::GetFileType(file) == FILE_TYPE_DISK && !::SetEndOfFile(file)) {
        const std::uint16_t status = lastStatus();
        ::CloseHandle(file);
        return status;
    }
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

}  // namespace

std::uint16_t openForWriting(const std::string& name, OsHandle& handle) { return openWritable(name, handle, false); }

// Windows gives a new file the access that its folder passes on, the same
// as the original had unless somebody narrowed it by hand; the model is
// therefore not asked.
std::uint16_t openCopy(const std::string& name, OsHandle& handle, OsHandle) { return openWritable(name, handle, true); }

std::uint16_t holdStandard(OsHandle handle) {
    FileIdentity identity;
    if (!identify(handleOf(handle), identity)) return 0;
    SlotFile* free = nullptr;
    for (SlotFile& held : heldStandard) {
        if (held.slot != 0 && sameFile(held.identity, identity)) return io::accessDenied;
        if (held.slot == 0 && free == nullptr) free = &held;
    }
    if (free == nullptr) return io::tooManyOpenFiles;
    *free = {handle.value, identity};
    return 0;
}

void releaseStandard(OsHandle handle) {
    for (SlotFile& held : heldStandard) {
        if (held.slot == handle.value) {
            held = {};
            return;
        }
    }
}

std::uint16_t readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead) {
    const HANDLE source = handleOf(handle);
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ::ReadFile(source, bytes, static_cast<DWORD>(size), &got, nullptr);
        bytesRead = ok ? static_cast<int>(got) : 0;
        if (ok) return 0;
        const DWORD error = ::GetLastError();
        // A no-wait pipe that is empty while its writer is still there.
        if (error == ERROR_NO_DATA && isNoWaitPipe(source)) {
            awaitOtherEnd();
            continue;
        }
        // The writer of a pipe has gone: the data has ended.
        return error == ERROR_BROKEN_PIPE ? 0 : statusOf(error);
    }
}

std::uint16_t writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten) {
    bytesWritten = 0;
    const HANDLE target = handleOf(handle);
    while (bytesWritten < size) {
        DWORD put = 0;
        const BOOL ok =
            ::WriteFile(target, bytes + bytesWritten, static_cast<DWORD>(size - bytesWritten), &put, nullptr);
        bytesWritten += static_cast<int>(put);
        // A pipe whose reader has gone (232, 233, 109) fails here like any other write.
        if (!ok) return lastStatus();
        if (put == 0) {
            // A full no-wait pipe takes nothing until its reader has read.
            if (isNoWaitPipe(target)) {
                awaitOtherEnd();
                continue;
            }
            return 0;  // nothing taken: the caller sees the shortfall
        }
    }
    return 0;
}

std::uint16_t closeHandle(OsHandle handle) { return ::CloseHandle(handleOf(handle)) ? 0 : lastStatus(); }

// The file systems of Windows log a file's folder entry with the file's own
// metadata, which FlushFileBuffers on the file writes out; a folder itself
// cannot be flushed by an ordinary program.
std::uint16_t syncToDisk(OsHandle handle, const std::string&) {
    const HANDLE file = handleOf(handle);
    // Flushing a pipe would wait for its reader; only disk files are synced.
    if (::GetFileType(file) != FILE_TYPE_DISK) return 0;
    return ::FlushFileBuffers(file) ? 0 : lastStatus();
}

bool isCharacterDevice(OsHandle handle) { return ::GetFileType(handleOf(handle)) == FILE_TYPE_CHAR; }

bool isStandardOrDevice(OsHandle handle) { return isSlot(handle) || isCharacterDevice(handle); }

std::uint32_t millisecondTick() { return ::GetTickCount(); }

namespace {

struct ProgramImage {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

ProgramImage programImage() {
    const auto base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
    return {base, base + headers->OptionalHeader.SizeOfImage};
}

}  // namespace

std::uint32_t codeOffset(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - programImage().start);
}

int callersOf(const void* from, const void** callers, int maxCount) {
    constexpr int deepest = 320;
    void* frames[deepest];
    const int depth = ::RtlCaptureStackBackTrace(0, deepest, frames, nullptr);
    const ProgramImage image = programImage();
    return callersInImage(frames, depth, from, image.start, image.end, callers, maxCount);
}

void exitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

int idleOtherProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count > 1 ? count - 1 : 0;
}

}  // namespace platform
