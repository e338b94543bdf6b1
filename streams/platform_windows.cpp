// The platform layer on Windows: kernel32 handles opened with share mode 0,
// which is all the exclusive use a file needs here.
#include "platform.h"
#include "call_path.h"

#include <windows.h>

namespace platform {
namespace {

constexpr std::uint16_t refused = 5;
constexpr std::uint16_t tooManyOpenFiles = 4;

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
    if (error < 19) return error == 0 ? 31 + 131 : static_cast<std::uint16_t>(error);
    if (error <= 31) return static_cast<std::uint16_t>(error + 131);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_DIR_NOT_EMPTY || error == ERROR_ALREADY_EXISTS)
        return refused;
    const auto low = static_cast<std::uint16_t>(error);
    return low == 0 ? 31 + 131 : low;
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
std::uint16_t createFile(const std::string& name, DWORD access, DWORD disposition, HANDLE& handle) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle = ::CreateFileA(systemName(name).c_str(), access, 0, &inheritable, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return handle == INVALID_HANDLE_VALUE ? lastStatus() : 0;
}

// The file behind a standard stream: a disk file by volume and file index,
// the same under any name or handle; a pipe by its handle.
struct FileIdentity {
    bool onDisk = false;
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

// False for what is not held: a console, or no handle at all.
bool identify(HANDLE handle, FileIdentity& identity) {
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(handle, &info)) return false;
        identity = {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
        return true;
    }
    if (type != FILE_TYPE_PIPE) return false;
    const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    identity = {false, 0, static_cast<DWORD>(value >> 32), static_cast<DWORD>(value)};
    return true;
}

// Files that streams hold through standard slots. A named opening needs no
// such record: its share mode 0 already refuses the handles the slots hold,
// and theirs refuse it; only two slots over one file meet no refusal.
struct HeldStandard {
    std::intptr_t slot = 0;  // 0: free
    FileIdentity identity;
};

HeldStandard heldStandard[3];

}  // namespace

void startProcess() {
    // A device error is a status for the program, not a dialog box for the user.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // A slot that names no open handle is emptied, so that using it fails as
    // it would have, and no file the program opens later is taken for it.
    for (const std::intptr_t slot : {inputSlot, outputSlot, errorSlot}) {
        const HANDLE handle = ::GetStdHandle(static_cast<DWORD>(slot));
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
        DWORD flags = 0;
        if (!::GetHandleInformation(handle, &flags) && ::GetLastError() == ERROR_INVALID_HANDLE)
            ::SetStdHandle(static_cast<DWORD>(slot), nullptr);
    }
}

OsHandle standardInput() { return {inputSlot}; }
OsHandle standardOutput() { return {outputSlot}; }

std::uint16_t openExisting(const std::string& name, OsHandle& handle) {
    HANDLE file;
    if (const std::uint16_t status = createFile(name, GENERIC_READ, OPEN_EXISTING, file)) return status;
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

// Windows gives a new file the access that its folder passes on, the same
// as the original had unless somebody narrowed it by hand; the access model
// is therefore used only for the kind of file the copy may go to.
std::uint16_t openForWriting(const std::string& name, OsHandle& handle, const OsHandle* accessModel) {
    HANDLE file;
    if (const std::uint16_t status = createFile(name, GENERIC_WRITE, CREATE_ALWAYS, file)) return status;
    // Emptying at the opening is safe for a copy that is then refused: only
    // a disk file holds content, and a disk file is never refused here.
    if (accessModel != nullptr && ::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return refused;
    }
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

std::uint16_t holdStandard(OsHandle handle) {
    FileIdentity identity;
    if (!identify(handleOf(handle), identity)) return 0;
    HeldStandard* free = nullptr;
    for (HeldStandard& held : heldStandard) {
        if (held.slot != 0 && held.identity == identity) return refused;
        if (held.slot == 0 && free == nullptr) free = &held;
    }
    if (free == nullptr) return tooManyOpenFiles;
    *free = {handle.value, identity};
    return 0;
}

void releaseStandard(OsHandle handle) {
    for (HeldStandard& held : heldStandard) {
        if (held.slot == handle.value) {
            held = {};
            return;
        }
    }
}

std::uint16_t readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead) {
    DWORD got = 0;
    const BOOL ok = ::ReadFile(handleOf(handle), bytes, static_cast<DWORD>(size), &got, nullptr);
    bytesRead = ok ? static_cast<int>(got) : 0;
    if (ok) return 0;
    const DWORD error = ::GetLastError();
    // The writer of a pipe has gone: the data has ended.
    return error == ERROR_BROKEN_PIPE ? 0 : statusOf(error);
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
        if (put == 0) return 0;  // nothing taken: the caller sees the shortfall
    }
    return 0;
}

std::uint16_t closeHandle(OsHandle handle) {
    return ::CloseHandle(handleOf(handle)) ? 0 : lastStatus();
}

std::uint16_t syncToDisk(OsHandle handle) {
    const HANDLE file = handleOf(handle);
    // Flushing a pipe would wait for its reader; only disk files are synced.
    if (::GetFileType(file) != FILE_TYPE_DISK) return 0;
    return ::FlushFileBuffers(file) ? 0 : lastStatus();
}

// The file systems of Windows log a file's folder entry with the file's own
// metadata, which FlushFileBuffers on the file writes out; a folder itself
// cannot be flushed by an ordinary program.
std::uint16_t syncFolderOf(const std::string&) { return 0; }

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

}  // namespace platform
