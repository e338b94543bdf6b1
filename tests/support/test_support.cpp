#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test_support {
namespace {

unsigned nextCodePoint(std::string_view utf8, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) != 0xC0 || i >= utf8.size()) throw std::invalid_argument("unexpected UTF-8");
    return ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3Fu);
}

template <class Map>
std::string convert(std::string_view utf8, Map map) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) out += static_cast<char>(map(nextCodePoint(utf8, i)));
    return out;
}

}  // namespace

std::string cp1251(std::string_view utf8) {
    return convert(utf8, [](unsigned c) -> unsigned {
        if (c < 0x80) return c;
        if (c >= 0x410 && c <= 0x44F) return 0xC0 + (c - 0x410);
        if (c == 0x401) return 0xA8;
        if (c == 0x451) return 0xB8;
        throw std::invalid_argument("no place in code page 1251");
    });
}

std::string cp866(std::string_view utf8) {
    return convert(utf8, [](unsigned c) -> unsigned {
        if (c < 0x80) return c;
        if (c >= 0x410 && c <= 0x43F) return 0x80 + (c - 0x410);
        if (c >= 0x440 && c <= 0x44F) return 0xE0 + (c - 0x440);
        if (c == 0x401) return 0xF0;
        if (c == 0x451) return 0xF1;
        throw std::invalid_argument("no place in code page 866");
    });
}

#ifdef _WIN32
std::filesystem::path pathOf(std::string_view bytes) {
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
    return wide;
}

std::string bytesOf(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

ScratchDir::ScratchDir() {
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    const std::string stem = "slovotasovalka-test-" + std::to_string(::GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; path_.empty(); ++attempt) {
        if (attempt == 1000) throw std::runtime_error("no fresh scratch folder");
        const std::filesystem::path candidate = temporary / (stem + std::to_string(::GetTickCount() + attempt));
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
}
#else
std::filesystem::path pathOf(std::string_view bytes) { return bytes; }
std::string bytesOf(const std::filesystem::path& path) { return path.string(); }

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slovotasovalka-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

ScratchDir::~ScratchDir() {
    std::error_code ignored;
#ifdef _WIN32
    // A read-only file cannot be removed here.
    for (std::filesystem::recursive_directory_iterator entry(path_, ignored), end; !ignored && entry != end;
         entry.increment(ignored))
        ::SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool opensForWriting(const std::string& path) {
    return std::ofstream(pathOf(path), std::ios::binary | std::ios::app).is_open();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

#ifdef _WIN32
namespace {

// A command line that the program's own splitting turns back into exactly
// these items: every byte in a double-quoted stretch, except double quotes,
// which go in single-quoted ones.
std::string commandLine(const std::vector<std::string>& items) {
    std::string line;
    for (const std::string& item : items) {
        if (!line.empty()) line += ' ';
        if (item.empty()) line += "\"\"";
        char stretch = 0;
        for (const char c : item) {
            const char wanted = c == '"' ? '\'' : '"';
            if (stretch != wanted) {
                if (stretch != 0) line += stretch;
                line += wanted;
                stretch = wanted;
            }
            line += c;
        }
        if (stretch != 0) line += stretch;
    }
    return line;
}

// The programs under test live beside the test program.
std::string besideThisProgram(const char* name) {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) throw std::runtime_error("cannot find the test program");
    return std::filesystem::path(std::string(path, length)).parent_path().string() + "\\" + name;
}

// Handles the child gets as its standard ones; closed when the run is over.
class ChildHandles {
public:
    ChildHandles() = default;
    ChildHandles(const ChildHandles&) = delete;
    ChildHandles& operator=(const ChildHandles&) = delete;
    ~ChildHandles() {
        for (HANDLE handle : owned_)
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    HANDLE keep(HANDLE handle) {
        if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a standard handle for the run");
        owned_.push_back(handle);
        return handle;
    }

private:
    std::vector<HANDLE> owned_;
};

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// Opened as a command shell opens a redirection: others may go on using the file.
HANDLE openShared(const std::string& name, DWORD access, DWORD disposition) {
    return ::CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets an environment variable for the runs started while it lives.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char* name, const std::string& value) : name_(name) {
        if (!value.empty()) ::SetEnvironmentVariableA(name, value.c_str());
    }
    ~EnvironmentSetting() { ::SetEnvironmentVariableA(name_, nullptr); }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    const char* name_;
};

// A handle of the test's own, as an inheritable copy for the child.
HANDLE inheritableCopy(std::intptr_t handle) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(handle), ::GetCurrentProcess(), &copy, 0,
                           TRUE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    RunningProgram program = startProgram(arguments, options);
    return finishProgram(program);
}

namespace {

std::wstring wide(const std::string& bytes) { return pathOf(bytes).native(); }

RunningProgram startWithCommandLine(const std::wstring& program, std::wstring line, const RunOptions& options) {
    if (options.fileSizeLimit) throw std::logic_error("Windows has no limit on the size of a file");
    ChildHandles handles;
    const HANDLE input = handles.keep(options.standardInputDescriptor >= 0
                                          ? inheritableCopy(options.standardInputDescriptor)
                                          : openShared(options.standardInput, GENERIC_READ, OPEN_EXISTING));

    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    if (!::CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
    // The reading end goes to the test, and no child may inherit it.
    RunningProgram running(-1, reinterpret_cast<std::intptr_t>(outputRead));
    ::SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    handles.keep(outputWrite);

    HANDLE output = outputWrite;
    if (options.standardOutputDescriptor >= 0) {
        output = handles.keep(inheritableCopy(options.standardOutputDescriptor));
    } else if (options.closeStandardOutput) {
        output = nullptr;
    } else if (options.standardOutputFile) {
        output = handles.keep(openShared(*options.standardOutputFile, GENERIC_WRITE, CREATE_ALWAYS));
    } else if (options.standardOutputReaderGone) {
        HANDLE goneRead = nullptr;
        if (!::CreatePipe(&goneRead, &output, &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
        ::CloseHandle(goneRead);
        handles.keep(output);
    }
    // The test's own standard error, where it has one.
    HANDLE error = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(), &error, 0,
                          TRUE, DUPLICATE_SAME_ACCESS))
        handles.keep(error);
    else
        error = nullptr;

    const EnvironmentSetting fault("SLOVO_FAULT", options.fault);
    const EnvironmentSetting trace("SLOVO_TRACE", options.trace);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    // No console: the standard handles given are all it has (one of its own
    // would stand in for an empty standard output).
    const std::wstring folder = wide(options.workingDirectory);
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
    ::CloseHandle(process.hThread);
    // The child's handles close with `handles`: only the child holds the
    // writing end then, so that reading ends with it.
    running.process = reinterpret_cast<std::intptr_t>(process.hProcess);
    return running;
}

}  // namespace

RunningProgram startProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    const bool faulty = !options.fault.empty() || !options.trace.empty();
    const std::string program = besideThisProgram(faulty ? SLOVO_FAULTY_PROGRAM : SLOVO_PROGRAM);
    std::vector<std::string> items{program};
    items.insert(items.end(), arguments.begin(), arguments.end());
    return startWithCommandLine(wide(program), wide(commandLine(items)), options);
}

std::filesystem::path programFile() { return pathOf(besideThisProgram(SLOVO_PROGRAM)); }

RunResult runWithCommandLine(const std::filesystem::path& program, const std::wstring& line,
                             const RunOptions& options) {
    RunningProgram running = startWithCommandLine(program.native(), line, options);
    return finishProgram(running);
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept : process(other.process), output(other.output) {
    other.process = -1;
    other.output = -1;
}

RunningProgram::~RunningProgram() {
    if (output != -1) ::CloseHandle(reinterpret_cast<HANDLE>(output));
    if (process == -1) return;
    const HANDLE child = reinterpret_cast<HANDLE>(process);
    ::TerminateProcess(child, 255);
    ::WaitForSingleObject(child, INFINITE);
    ::CloseHandle(child);
}

RunResult finishProgram(RunningProgram& program) {
    RunResult result;
    char chunk[4096];
    DWORD got = 0;
    const HANDLE output = reinterpret_cast<HANDLE>(program.output);
    while (::ReadFile(output, chunk, sizeof chunk, &got, nullptr) && got > 0) result.output.append(chunk, got);
    const HANDLE child = reinterpret_cast<HANDLE>(program.process);
    ::WaitForSingleObject(child, INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(child, &exitCode);
    ::CloseHandle(child);
    ::CloseHandle(output);
    program.process = -1;
    program.output = -1;
    result.exitStatus = static_cast<int>(exitCode);
    return result;
}
#else
RunResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    RunningProgram program = startProgram(arguments, options);
    return finishProgram(program);
}

bool runsAsRoot() { return ::geteuid() == 0; }

void handToUnprivilegedUser(const std::filesystem::path& path) {
    if (!runsAsRoot()) return;
    const auto handOver = [](const std::filesystem::path& one) {
        if (::lchown(one.c_str(), unprivilegedId, unprivilegedId) != 0)
            throw std::runtime_error("cannot hand over " + one.string());
    };
    handOver(path);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) handOver(entry.path());
}

bool becomeUnprivilegedUser() {
    return !runsAsRoot() ||
           (::setgroups(0, nullptr) == 0 && ::setgid(unprivilegedId) == 0 && ::setuid(unprivilegedId) == 0);
}

namespace {

// A copy of the program that the unprivileged user can reach, whatever
// folders the build sits in; removed when the tests end.
class UnprivilegedCopy {
public:
    UnprivilegedCopy() {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
        std::filesystem::copy_file(SLOVO_PROGRAM, dir_.path() / "slovotasovalka");
    }
    std::string program() const { return (dir_.path() / "slovotasovalka").string(); }

private:
    ScratchDir dir_;
};

// What runs the programs under test: nothing but themselves, except in a
// build for another machine, where an emulator does.
std::vector<std::string> emulator() {
    std::vector<std::string> words;
#ifdef SLOVO_EMULATOR
    std::istringstream line(SLOVO_EMULATOR);
    for (std::string word; line >> word;) words.push_back(word);
#endif
    return words;
}

std::string unprivilegedProgram() {
    static const UnprivilegedCopy copy;
    return copy.program();
}

}  // namespace

RunningProgram startProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    const bool dropRoot = options.unprivileged && runsAsRoot();
    const std::string unprivilegedCopy = dropRoot ? unprivilegedProgram() : "";
    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(120);
        if (options.fileSizeLimit) {
            const auto bytes = static_cast<rlim_t>(*options.fileSizeLimit);
            const rlimit limit{bytes, bytes};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        const int input = options.standardInputDescriptor >= 0 ? static_cast<int>(options.standardInputDescriptor)
                                                               : ::open(options.standardInput.c_str(), O_RDONLY);
        if (input < 0 || ::dup2(input, 0) < 0) ::_exit(121);
        if (options.standardOutputDescriptor >= 0) {
            if (::dup2(static_cast<int>(options.standardOutputDescriptor), 1) < 0) ::_exit(122);
        } else if (options.closeStandardOutput) {
            ::close(1);
        } else if (options.standardOutputFile) {
            const int file = ::open(options.standardOutputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0 || ::dup2(file, 1) < 0) ::_exit(122);
        } else if (options.standardOutputReaderGone) {
            int gone[2];
            if (::pipe(gone) != 0 || ::dup2(gone[1], 1) < 0) ::_exit(123);
            ::close(gone[0]);
        } else if (::dup2(outputPipe[1], 1) < 0) {
            ::_exit(124);
        }
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        const bool faulty = !options.fault.empty() || !options.trace.empty();
        if (!options.fault.empty()) ::setenv("SLOVO_FAULT", options.fault.c_str(), 1);
        if (!options.trace.empty()) ::setenv("SLOVO_TRACE", options.trace.c_str(), 1);
        std::string program = faulty ? SLOVO_FAULTY_PROGRAM : SLOVO_PROGRAM;
        if (dropRoot) {
            if (faulty || !becomeUnprivilegedUser()) ::_exit(127);
            program = unprivilegedCopy;
        }
        std::vector<std::string> command = emulator();
        command.push_back(program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& item : command) argv.push_back(item.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(125);
    }
    ::close(outputPipe[1]);
    return {child, outputPipe[0]};
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept : process(other.process), output(other.output) {
    other.process = -1;
    other.output = -1;
}

RunningProgram::~RunningProgram() {
    if (process <= 0) return;
    const auto processId = static_cast<pid_t>(process);
    ::kill(processId, SIGKILL);
    ::close(static_cast<int>(output));
    while (::waitpid(processId, nullptr, 0) < 0 && errno == EINTR) {
    }
}

RunResult finishProgram(RunningProgram& program) {
    RunResult result;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(program.output), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(static_cast<int>(program.output));
    int status = 0;
    while (::waitpid(static_cast<pid_t>(program.process), &status, 0) < 0 && errno == EINTR) {
    }
    program.process = -1;
    program.output = -1;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif

}  // namespace test_support
