// What the streams need of the operating system. Only the platform files
// know what a handle really is; every failure comes back as a status number
// with the meanings of IoStatus (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os_handle.h"

namespace platform {

// Start-up: makes the standard handles safe to use and keeps write failures
// from ending the process by a signal.
void startProcess();

#ifdef _WIN32
// The command line as one string in the ANSI code page, with no character
// turned into a different one: what the code page lacks becomes "?", which
// no file name may hold.
std::string commandLine();
#endif

OsHandle standardInput();
OsHandle standardOutput();

// An existing file, for reading only, held for exclusive use.
std::uint16_t openExisting(const std::string& name, OsHandle& handle);
// A file created or emptied for writing only, held for exclusive use; a
// refused opening leaves the file as it was. With an access model the file is
// a copy of the model's file: it must be a disk file, and it gets no more
// access than the model's file has.
std::uint16_t openForWriting(const std::string& name, OsHandle& handle, const OsHandle* accessModel = nullptr);
// A stream that uses a standard handle holds the file behind it as a named
// opening would, until it lets it go; refused when another stream holds it.
std::uint16_t holdStandard(OsHandle handle);
void releaseStandard(OsHandle handle);

// Reads up to `size` bytes; 0 bytes read is the end of the data.
std::uint16_t readSome(OsHandle handle, unsigned char* bytes, int size, int& bytesRead);
// Writes all `size` bytes unless the system fails; `bytesWritten` tells how far it got.
std::uint16_t writeAll(OsHandle handle, const unsigned char* bytes, int size, int& bytesWritten);
std::uint16_t closeHandle(OsHandle handle);
// Makes what was written reach stable storage; files that cannot be synced
// (devices, pipes) are left as they are.
std::uint16_t syncToDisk(OsHandle handle);
// Makes the folder entry of the named file reach stable storage, so that a
// file just created keeps its name after a crash.
std::uint16_t syncFolderOf(const std::string& name);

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

[[noreturn]] void exitProcess(int status);

}  // namespace platform
