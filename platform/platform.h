// The platform layer: what the program needs of the operating system, with
// one implementation per system behind it. Only its files know what a handle
// really is; every failure comes back as a status number (status.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os_handle.h"
#include "status.h"
#include "text_form.h"

namespace platform {

// Start-up: makes the standard handles safe to use and keeps write failures
// from ending the process by a signal. On Windows `form` also says how the
// command line and names are spelled, and what a console is written in.
void startProcess(TextForm form);

// The line end of the system's own text files: LF, or CR LF on Windows.
std::string_view systemLineEnd();

// The program's arguments, without its own name: on Windows split from the
// command line by the program's own rule (command_line.h), elsewhere as the
// system hands them over.
std::vector<std::string> programArguments(int argc, char** argv);

OsHandle standardInput();
OsHandle standardOutput();

// An existing file, for reading only, held for exclusive use.
io::Status openExisting(const std::string& name, OsHandle& handle);
// An existing file, held for exclusive use, for reading and, where the user
// may write it, for writing too: `writable` tells which. Only a disk file
// is opened for writing this way; any other file is read only.
io::Status openForUpdate(const std::string& name, OsHandle& handle, bool& writable);
// A file created, or opened as it stands, for writing only, held for
// exclusive use. It is not emptied here (emptyFile): a refused opening, or a
// run that stops before its first write, leaves the file as it was.
io::Status openForWriting(const std::string& name, OsHandle& handle);
// The same for a copy of the file that `model` has open, opened for reading
// back too: it must be a disk file, it gets no more access than the model's
// file has, and it is never written through a link, into a file with other
// names, or into a file that belongs to anyone but the runner or the model's
// owner.
io::Status openCopy(const std::string& name, OsHandle& handle, OsHandle model);
// Cuts a disk file open for writing to 0 bytes; other files are left as
// they are.
io::Status emptyFile(OsHandle handle);
// Moves the handle back to its file's first byte.
io::Status rewindFile(OsHandle handle);
// Whether `name` leads, now, to the file open as `handle`: none when it
// does, accessDenied when it leads elsewhere or nowhere. The name is looked
// up without opening what it leads to.
io::Status leadsTo(const std::string& name, OsHandle handle);
// A stream that uses a standard handle holds the file behind it as a named
// opening would, until it lets it go; refused when another stream holds it.
io::Status holdStandard(OsHandle handle);
void releaseStandard(OsHandle handle);

// Reads up to `size` bytes; 0 bytes read is the end of the data.
io::Status readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead);
// Writes all `size` bytes unless the system fails; `bytesWritten` tells how far it got.
io::Status writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten);
io::Status closeHandle(OsHandle handle);
// Makes what was written to the file opened as `name` reach stable storage,
// with whatever the system needs besides, so that a file just created keeps
// its name after a crash; files that cannot be synced (devices, pipes) are
// left as they are.
io::Status syncToDisk(OsHandle handle, const std::string& name);

bool isCharacterDevice(OsHandle handle);
// Standard handles and character devices are never closed by the streams.
bool isStandardOrDevice(OsHandle handle);

// Milliseconds from a fixed point, wrapping at 2^32.
std::uint32_t millisecondTick();

// Code locations for the fatal report, relative to the program's load address.
std::uint32_t codeOffset(const void* address);
// Fills `callers` with the return addresses of the frames that called the
// function containing `from`, innermost first; gives their number.
int callersOf(const void* from, const void** callers, int maxCount);
// The innermost return address in the program below the first frames of a
// library that called back into it (the C++ runtime ending the process over
// an exception, say): where the program called that library. Null when
// there is no such library frame, as where the library is linked in.
const void* callerBelowLibrary();

[[noreturn]] void exitProcess(int status);

// Whether main must catch every exception itself, as std::terminate's
// handler cannot be relied on to report an uncaught one: Windows' unwinder
// may end the process before the handler sees it, once the exception has
// passed a cleanup, and on 32-bit ARM the handler's stack cannot be walked
// past the C++ runtime's frames, so its report would name no place in the
// program. A report from main's catch names main. Elsewhere the handler sees
// the exception before the stack is unwound, and names where it was thrown.
#if defined(_WIN32) || defined(__arm__)
inline constexpr bool mainCatchesExceptions = true;
#else
inline constexpr bool mainCatchesExceptions = false;
#endif

// How many processors besides the caller's the process may run on: its
// affinity set, and on Linux no more than the CPU quotas of its cgroups
// allow in whole processors.
int otherProcessors();

}  // namespace platform
