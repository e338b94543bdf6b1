// The platform layer on Windows: kernel32 handles opened with share mode 0,
// and a check of named files against the files of the standard handles,
// whose share mode the program's caller chose (a Unix shell under Wine
// gives none).
#include "platform.h"
#include "call_path.h"
#include "command_line.h"
#include "utf16_pieces.h"

#include <cstdlib>

#include <windows.h>

#include <aclapi.h>

#include <string>
#include <string_view>

namespace platform {
namespace {

// The standard streams are named by their slot, not by the handle found in
// it at start: whatever the slot holds when the stream is used is what the
// stream uses, as descriptors 0 and 1 are on other systems.
constexpr std::intptr_t inputSlot = -10;   // STD_INPUT_HANDLE
constexpr std::intptr_t outputSlot = -11;  // STD_OUTPUT_HANDLE
constexpr std::intptr_t errorSlot = -12;   // STD_ERROR_HANDLE

// How the command line and names are spelled, and what a console is
// written in: set once, at start.
TextForm processForm = TextForm::codePages;

// The code page of names: the ANSI one, or UTF-8 for the utf8 form.
UINT nameCodePage() { return processForm == TextForm::utf8 ? CP_UTF8 : CP_ACP; }

bool isSlot(OsHandle handle) {
    return handle.value == inputSlot || handle.value == outputSlot || handle.value == errorSlot;
}

HANDLE handleOf(OsHandle handle) {
    if (isSlot(handle)) return ::GetStdHandle(static_cast<DWORD>(handle.value));
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the layer above keeps a handle as a number.
    return reinterpret_cast<HANDLE>(handle.value);
}

// Windows error to status number: below 19 as it is; the device errors 19
// to 31 moved up by 131; sharing violation, folder not empty and file
// exists are all "access refused". A failure never reads as success.
io::Status statusOf(DWORD error) {
    if (error == 0) return io::deviceFailure;
    if (error < 19) return static_cast<io::Status>(error);
    if (error <= 31) return static_cast<io::Status>(error + 131);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_DIR_NOT_EMPTY || error == ERROR_ALREADY_EXISTS)
        return io::accessDenied;
    const auto low = static_cast<io::Status>(error);
    if (low == 0) return io::deviceFailure;
    return low;
}

io::Status lastStatus() { return statusOf(::GetLastError()); }

// Names may use "/" between folders, as on other systems; the file system
// is given its own separator.
std::string systemName(const std::string& name) {
    std::string converted = name;
    for (char& c : converted)
        if (c == '/') c = '\\';
    return converted;
}

// The name as the system takes it, in UTF-16: converted from the ANSI code
// page as CreateFileA converts it, or from UTF-8. Empty for bytes that are
// no UTF-8, which a name from the command line never has.
std::wstring wideName(const std::string& name) {
    const std::string system = systemName(name);
    const UINT codePage = nameCodePage();
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(system.size());
    const int length = ::MultiByteToWideChar(codePage, flags, system.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(codePage, flags, system.data(), size, wide.data(), length);
    return wide;
}

// Every opening by name: in the code pages' form by the ANSI name, as ever;
// in the utf8 form by the UTF-16 name, so that any name Windows can hold
// is reached.
HANDLE openNamed(const std::string& name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                 DWORD flags) {
    if (processForm == TextForm::codePages)
        return ::CreateFileA(systemName(name).c_str(), access, share, security, disposition, flags, nullptr);
    const std::wstring wide = wideName(name);
    if (wide.empty() != name.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(wide.c_str(), access, share, security, disposition, flags, nullptr);
}

// Handles of the program's files are inheritable, so that a program it
// might start could be handed them.
// `existed` tells whether an opening that may create found the file there.
io::Status createFile(const std::string& name, DWORD access, DWORD disposition, HANDLE& handle,
                      bool* existed = nullptr) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle = openNamed(name, access, 0, &inheritable, disposition, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return lastStatus();
    if (existed != nullptr) *existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    return io::none;
}

// The file behind a handle: a disk file by volume and file id, the same
// under any name or handle; a pipe by its handle.
struct FileIdentity {
    bool onDisk = false;
    std::uint64_t volume = 0;  // 0: not known
    std::uint64_t idHigh = 0;
    std::uint64_t idLow = 0;
    // Where the volume is not known: the file's path, if it has one, and
    // its number of names.
    std::wstring path;
    DWORD links = 0;
};

// The file's path as the system resolved it, links and all; empty when
// the handle has none.
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

DWORD linkCount(HANDLE handle) {
    FILE_STANDARD_INFO standard;
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) return 0;
    return standard.NumberOfLinks;
}

// Two files are one when their volumes and ids match. Wine gives no volume
// serial for files on some file systems (a tmpfs) nor for the handles it
// makes from Unix descriptors, and numbers files by inode alone: there the
// final paths tell files with one name each apart. With nothing to tell
// them apart by, they are taken as one: a refusal loses nothing.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.onDisk != b.onDisk || a.idHigh != b.idHigh || a.idLow != b.idLow) return false;
    if (!a.onDisk || (a.volume != 0 && b.volume != 0)) return a.volume == b.volume;
    if (a.path.empty() || b.path.empty() || a.links != 1 || b.links != 1) return true;
    return a.path == b.path;
}

// False for what is not held: a console, or no handle at all.
bool identify(HANDLE handle, FileIdentity& identity) {
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_DISK) {
        FILE_ID_INFO id;
        if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0) {
            std::uint64_t halves[2];
            static_assert(sizeof halves == sizeof id.FileId.Identifier);
            ::CopyMemory(halves, id.FileId.Identifier, sizeof halves);
            identity = {true, id.VolumeSerialNumber, halves[1], halves[0], {}, 0};
        } else {
            // Systems older than Windows 8 know only the 64-bit index.
            BY_HANDLE_FILE_INFORMATION info;
            if (::GetFileInformationByHandle(handle, &info) == 0) return false;
            identity = {true, info.dwVolumeSerialNumber,
                        0,    (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        {},   0};
        }
        if (identity.volume == 0) {
            identity.path = finalPath(handle);
            identity.links = linkCount(handle);
        }
        return true;
    }
    if (type != FILE_TYPE_PIPE) return false;
    identity = {false, 0, 0, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)), {}, 0};
    return true;
}

// The file behind a standard slot.
struct SlotFile {
    std::intptr_t slot = 0;  // 0: none
    FileIdentity identity;
};

// Files that streams hold through standard slots.
SlotFile heldStandard[3];
// Standard output's file, when it is a disk file: it takes every console
// line, so it is the run's from the start. Standard input's is held only
// by a stream that reads it, and standard error is never written.
SlotFile startedWith;

// Whether two open disk files have different lengths now: then they are two
// files. Wine's handles made from Unix descriptors have no path, so on a
// volume without a serial a file number is all that their identity holds;
// a file of another volume with that number is told apart this way.
bool differInLength(HANDLE a, HANDLE b) {
    FILE_STANDARD_INFO first;
    FILE_STANDARD_INFO second;
    return ::GetFileInformationByHandleEx(a, FileStandardInfo, &first, sizeof first) != 0 &&
           ::GetFileInformationByHandleEx(b, FileStandardInfo, &second, sizeof second) != 0 &&
           first.EndOfFile.QuadPart != second.EndOfFile.QuadPart;
}

bool isSlotFile(const SlotFile& held, const FileIdentity& identity, HANDLE file) {
    return held.slot != 0 && sameFile(held.identity, identity) &&
           !differInLength(file, ::GetStdHandle(static_cast<DWORD>(held.slot)));
}

// Whether a named opening reaches a file that the run holds through a
// standard slot.
bool meetsStandardFile(HANDLE file) {
    FileIdentity identity;
    if (!identify(file, identity) || !identity.onDisk) return false;
    if (isSlotFile(startedWith, identity, file)) return true;
    for (const SlotFile& held : heldStandard)
        if (isSlotFile(held, identity, file)) return true;
    return false;
}

io::Status refuseOpening(HANDLE file) {
    ::CloseHandle(file);
    return io::accessDenied;
}

// A pipe end that another program switched to no-wait mode: reads and
// writes return at once, with nothing done, until the other end is ready.
bool isNoWaitPipe(HANDLE handle) {
    DWORD state = 0;
    return ::GetFileType(handle) == FILE_TYPE_PIPE &&
           ::GetNamedPipeHandleState(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != 0 &&
           (state & PIPE_NOWAIT) != 0;
}

// Long enough to leave the processor to the other end, short enough not to
// slow a steady stream much.
void awaitOtherEnd() { ::Sleep(1); }

}  // namespace

void startProcess(TextForm form) {
    processForm = form;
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
        if (::GetHandleInformation(handle, &flags) == 0 && ::GetLastError() == ERROR_INVALID_HANDLE) {
            ::SetStdHandle(static_cast<DWORD>(slot), nullptr);
            continue;
        }
        FileIdentity identity;
        if (slot == outputSlot && identify(handle, identity) && identity.onDisk) startedWith = {slot, identity};
    }
}

namespace {

// One character (a code point: one UTF-16 unit, or a surrogate pair) in
// the code page of names, if the code page holds exactly it: converted
// back, it must give the same character. A best fit would make
// "résumé.txt" the name of another file, resume.txt, and UTF-8 turns a
// lone surrogate into U+FFFD, a character of its own.
bool appendExactly(const wchar_t* character, int length, UINT codePage, std::string& line) {
    const bool utf8 = codePage == CP_UTF8 || ::GetACP() == CP_UTF8;
    char bytes[16];
    BOOL usedDefault = FALSE;
    const int size = ::WideCharToMultiByte(codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, character,
                                           length, bytes, sizeof bytes, nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault != 0) return false;
    wchar_t back[4];
    const int backLength = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, back, 4);
    if (std::wstring_view(back, static_cast<std::size_t>(backLength)) !=
        std::wstring_view(character, static_cast<std::size_t>(length)))
        return false;
    line.append(bytes, static_cast<std::size_t>(size));
    return true;
}

// The command line as one string in the code page of names (the ANSI one,
// or UTF-8 for the utf8 form), with no character turned into a different
// one: what does not convert exactly, such as a lone surrogate, becomes
// "?", which no file name may hold, so that the argument names no file at
// all.
std::string commandLine() {
    const wchar_t* const wide = ::GetCommandLineW();
    const int length = ::lstrlenW(wide);
    const UINT codePage = nameCodePage();
    std::string line;
    for (int at = 0; at < length;) {
        const bool pair = at + 1 < length && IS_HIGH_SURROGATE(wide[at]) && IS_LOW_SURROGATE(wide[at + 1]);
        const int units = pair ? 2 : 1;
        if (!appendExactly(wide + at, units, codePage, line)) line += '?';
        at += units;
    }
    return line;
}

}  // namespace

std::string_view systemLineEnd() { return "\r\n"; }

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

namespace {

std::wstring fullPath(const std::wstring& name) {
    const DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    // A short (8.3) last name is the long one's alias.
    const DWORD longSize = ::GetLongPathNameW(full.c_str(), nullptr, 0);
    if (longSize == 0) return full;
    std::wstring longer(longSize, L'\0');
    const DWORD longLength = ::GetLongPathNameW(full.c_str(), longer.data(), longSize);
    if (longLength == 0 || longLength >= longSize) return full;
    longer.resize(longLength);
    return longer;
}

bool isReparsePoint(HANDLE file) {
    FILE_BASIC_INFO basic;
    return ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0 ||
           (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether `name` itself is the open file: not a reparse point, and, since
// Wine follows a Unix symbolic link where Windows would open the link, the
// file's resolved path is its folder's resolved path and its own last name.
bool isNamedFile(HANDLE file, const std::string& name) {
    if (isReparsePoint(file)) return false;
    const std::wstring full = fullPath(wideName(name));
    const std::size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == full.size()) return false;
    const std::wstring folderName = full.substr(0, slash + 1);
    const HANDLE folder =
        ::CreateFileW(folderName.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    std::wstring expected = finalPath(folder);
    ::CloseHandle(folder);
    if (expected.empty()) return false;
    if (expected.back() != L'\\') expected += L'\\';
    expected += full.substr(slash + 1);
    const std::wstring found = finalPath(file);
    return !found.empty() && ::CompareStringOrdinal(found.data(), static_cast<int>(found.size()), expected.data(),
                                                    static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

io::Status keep(HANDLE file, OsHandle& handle) {
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return io::none;
}

}  // namespace

io::Status openExisting(const std::string& name, OsHandle& handle) {
    HANDLE file;
    if (const io::Status status = createFile(name, GENERIC_READ, OPEN_EXISTING, file)) return status;
    if (meetsStandardFile(file)) return refuseOpening(file);
    return keep(file, handle);
}

io::Status openForUpdate(const std::string& name, OsHandle& handle, bool& writable) {
    HANDLE file;
    io::Status status = createFile(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, file);
    // Only a disk file is written in place; a device or a pipe is read only.
    writable = status == 0 && ::GetFileType(file) == FILE_TYPE_DISK;
    if (status == io::accessDenied) status = createFile(name, GENERIC_READ, OPEN_EXISTING, file);
    if (status != 0) return status;
    if (meetsStandardFile(file)) return refuseOpening(file);
    return keep(file, handle);
}

namespace {

// The owner of the file open as `file`; null when it cannot be told.
// `descriptor` keeps it and is freed by the caller.
PSID ownerOf(HANDLE file, PSECURITY_DESCRIPTOR& descriptor) {
    PSID owner = nullptr;
    descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return nullptr;
    return owner;
}

// Whether the process's user, or the owner its new files get (the
// administrators' group for an elevated one), is `owner`.
bool isRunnersOwn(PSID owner) {
    HANDLE token;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
    bool own = false;
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        alignas(SID) unsigned char buffer[512];
        DWORD size = 0;
        if (::GetTokenInformation(token, kind, buffer, sizeof buffer, &size) == 0) continue;
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
        own = own || ::EqualSid(sid, owner) != 0;
    }
    ::CloseHandle(token);
    return own;
}

// Whether a copy may go into the existing file that its name leads to: a
// disk file of its own, the name itself no link, not another name of a
// file that has more, and not one that somebody else, trusting it to stay
// theirs, may read. Owners that cannot be read (as under Wine) stop nothing.
bool takesACopy(HANDLE file, const std::string& name, HANDLE model) {
    if (::GetFileType(file) != FILE_TYPE_DISK || linkCount(file) != 1 || !isNamedFile(file, name)) return false;
    PSECURITY_DESCRIPTOR fileDescriptor;
    PSECURITY_DESCRIPTOR modelDescriptor;
    const PSID owner = ownerOf(file, fileDescriptor);
    const PSID modelOwner = ownerOf(model, modelDescriptor);
    const bool allowed =
        owner == nullptr || isRunnersOwn(owner) || (modelOwner != nullptr && ::EqualSid(owner, modelOwner) != 0);
    ::LocalFree(fileDescriptor);
    ::LocalFree(modelDescriptor);
    return allowed;
}

}  // namespace

io::Status openForWriting(const std::string& name, OsHandle& handle) {
    HANDLE file;
    // Opened without emptying: the file is emptied at its first write-out;
    // reading its attributes tells what file it is.
    constexpr DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    bool existed = false;
    if (const io::Status status = createFile(name, access, OPEN_ALWAYS, file, &existed)) return status;
    if (existed && meetsStandardFile(file)) return refuseOpening(file);
    return keep(file, handle);
}

// Windows gives a new file the access that its folder passes on, the same
// as the original had unless somebody narrowed it by hand; the model is
// asked only whose it is.
io::Status openCopy(const std::string& name, OsHandle& handle, OsHandle model) {
    constexpr DWORD access = GENERIC_READ | GENERIC_WRITE | READ_CONTROL;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // A new file is the run's own. Made only where no name is, not even a
    // link that leads nowhere.
    HANDLE file =
        openNamed(name, access, 0, &inheritable, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (file != INVALID_HANDLE_VALUE) {
        if (::GetFileType(file) != FILE_TYPE_DISK) return refuseOpening(file);
        return keep(file, handle);
    }
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) return lastStatus();
    file =
        openNamed(name, access, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return lastStatus();
    if (!takesACopy(file, name, handleOf(model)) || meetsStandardFile(file)) return refuseOpening(file);
    return keep(file, handle);
}

// Wherever the handle stands, as on Linux.
io::Status emptyFile(OsHandle handle) {
    const HANDLE file = handleOf(handle);
    FILE_END_OF_FILE_INFO end{};
    if (::GetFileType(file) != FILE_TYPE_DISK ||
        ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0)
        return io::none;
    return lastStatus();
}

io::Status rewindFile(OsHandle handle) {
    return ::SetFilePointerEx(handleOf(handle), LARGE_INTEGER{}, nullptr, FILE_BEGIN) != 0 ? io::none : lastStatus();
}

// The name is looked up for its attributes only, which the share mode of
// the run's own handle does not keep others from. A device or a pipe has
// no identity to compare; nothing is lost in it by a name changed.
io::Status leadsTo(const std::string& name, OsHandle handle) {
    FileIdentity held;
    if (!identify(handleOf(handle), held) || !held.onDisk) return io::none;
    const HANDLE found = openNamed(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0);
    if (found == INVALID_HANDLE_VALUE) return io::accessDenied;
    FileIdentity named;
    const bool same = identify(found, named) && sameFile(named, held);
    ::CloseHandle(found);
    return same ? io::none : io::accessDenied;
}

io::Status holdStandard(OsHandle handle) {
    FileIdentity identity;
    if (!identify(handleOf(handle), identity)) return io::none;
    SlotFile* free = nullptr;
    for (SlotFile& held : heldStandard) {
        if (held.slot != 0 && sameFile(held.identity, identity)) return io::accessDenied;
        if (held.slot == 0 && free == nullptr) free = &held;
    }
    if (free == nullptr) return io::tooManyOpenFiles;
    *free = {handle.value, identity};
    return io::none;
}

void releaseStandard(OsHandle handle) {
    for (SlotFile& held : heldStandard) {
        if (held.slot == handle.value) {
            held = {};
            return;
        }
    }
}

io::Status readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead) {
    const HANDLE source = handleOf(handle);
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ::ReadFile(source, bytes, static_cast<DWORD>(size), &got, nullptr);
        bytesRead = ok != 0 ? static_cast<int>(got) : 0;
        if (ok != 0) return io::none;
        const DWORD error = ::GetLastError();
        // A no-wait pipe that is empty while its writer is still there.
        if (error == ERROR_NO_DATA && isNoWaitPipe(source)) {
            awaitOtherEnd();
            continue;
        }
        // The writer of a pipe has gone: the data has ended.
        return error == ERROR_BROKEN_PIPE ? io::none : statusOf(error);
    }
}

namespace {

// In the utf8 form, what goes to a console goes as UTF-16, which shows
// whatever the console's code page; `console` is the one that the held
// back piece of a character belongs to.
struct ConsoleWriting {
    Utf16Pieces pieces;
    HANDLE console = nullptr;
};
ConsoleWriting consoleWriting;

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// `taken` is false when the console took nothing.
io::Status writeWide(HANDLE console, const std::u16string& text, bool& taken) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    // Consoles before Windows 8 take no more than 64 KiB in one call; a
    // surrogate pair stays in one.
    constexpr std::size_t most = 8192;
    taken = true;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t count = text.size() - at < most ? text.size() - at : most;
        if (at + count < text.size() && IS_HIGH_SURROGATE(text[at + count - 1])) --count;
        DWORD put = 0;
        if (::WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.data() + at), static_cast<DWORD>(count),
                            &put, nullptr) == 0)
            return lastStatus();
        if (put == 0) {
            taken = false;
            return io::none;
        }
        at += put;
    }
    return io::none;
}

// A character still cut when its console's output ends shows as U+FFFD.
void endConsoleOutput() {
    bool taken = false;
    if (consoleWriting.pieces.holdsBack()) writeWide(consoleWriting.console, consoleWriting.pieces.rest(), taken);
    consoleWriting.console = nullptr;
}

io::Status writeConsole(HANDLE console, const unsigned char* bytes, int size, int& bytesWritten) {
    if (console != consoleWriting.console) {
        endConsoleOutput();
        consoleWriting.console = console;
    }
    const std::u16string text =
        consoleWriting.pieces.take({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)});
    bool taken = false;
    if (const io::Status status = writeWide(console, text, taken)) return status;
    // Nothing taken: the caller sees the shortfall.
    if (taken) bytesWritten = size;
    return io::none;
}

}  // namespace

io::Status writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten) {
    bytesWritten = 0;
    const HANDLE target = handleOf(handle);
    if (processForm == TextForm::utf8 && isConsole(target)) return writeConsole(target, bytes, size, bytesWritten);
    while (bytesWritten < size) {
        DWORD put = 0;
        const BOOL ok =
            ::WriteFile(target, bytes + bytesWritten, static_cast<DWORD>(size - bytesWritten), &put, nullptr);
        bytesWritten += static_cast<int>(put);
        // A pipe whose reader has gone (232, 233, 109) fails here like any other write.
        if (ok == 0) return lastStatus();
        if (put == 0) {
            // A full no-wait pipe takes nothing until its reader has read.
            if (isNoWaitPipe(target)) {
                awaitOtherEnd();
                continue;
            }
            return io::none;  // nothing taken: the caller sees the shortfall
        }
    }
    return io::none;
}

io::Status closeHandle(OsHandle handle) {
    const HANDLE file = handleOf(handle);
    if (file == consoleWriting.console) endConsoleOutput();
    return ::CloseHandle(file) != 0 ? io::none : lastStatus();
}

// The file systems of Windows log a file's folder entry with the file's own
// metadata, which FlushFileBuffers on the file writes out; a folder itself
// cannot be flushed by an ordinary program.
io::Status syncToDisk(OsHandle handle, const std::string&) {
    const HANDLE file = handleOf(handle);
    // Flushing a pipe would wait for its reader; only disk files are synced.
    if (::GetFileType(file) != FILE_TYPE_DISK) return io::none;
    return ::FlushFileBuffers(file) != 0 ? io::none : lastStatus();
}

bool isCharacterDevice(OsHandle handle) { return ::GetFileType(handleOf(handle)) == FILE_TYPE_CHAR; }

bool isStandardOrDevice(OsHandle handle) { return isSlot(handle) || isCharacterDevice(handle); }

std::uint32_t millisecondTick() { return ::GetTickCount(); }

ProgramImage programImage() {
    const auto* image = reinterpret_cast<const unsigned char*>(::GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const auto base = reinterpret_cast<std::uintptr_t>(image);
    return {base, base, base + headers->OptionalHeader.SizeOfImage};
}

int captureStack(void** frames, int maxCount) {
    return ::RtlCaptureStackBackTrace(0, static_cast<DWORD>(maxCount), frames, nullptr);
}

void exitProcess(int status) {
    endConsoleOutput();
    ::ExitProcess(static_cast<UINT>(status));
}

int otherProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0) return 0;
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count > 1 ? count - 1 : 0;
}

}  // namespace platform
