// Starting the programs under test on Windows: one command line that the
// program's own splitting takes apart again, and inheritable handles.
#include <filesystem>
#include <stdexcept>

#include <windows.h>

#include "test_support.h"

namespace test_support {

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
    const EnvironmentSetting act("SLOVO_ACT", options.act);
    const EnvironmentSetting actPath("SLOVO_ACT_PATH", options.actPath);
    const EnvironmentSetting actWith("SLOVO_ACT_WITH", options.actWith);
    const EnvironmentSetting processors("SLOVO_PROCESSORS", options.processors);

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
    const bool faulty =
        !options.fault.empty() || !options.trace.empty() || !options.act.empty() || !options.processors.empty();
    const std::string program =
        besideThisProgram(options.utf8 ? (faulty ? SLOVO_UTF8_FAULTY_PROGRAM : SLOVO_UTF8_PROGRAM)
                                       : (faulty ? SLOVO_FAULTY_PROGRAM : SLOVO_PROGRAM));
    std::vector<std::string> items{program};
    items.insert(items.end(), arguments.begin(), arguments.end());
    return startWithCommandLine(wide(program), wide(commandLine(items)), options);
}

std::filesystem::path programFile(bool utf8Program) {
    return pathOf(besideThisProgram(utf8Program ? SLOVO_UTF8_PROGRAM : SLOVO_PROGRAM));
}

RunResult runWithCommandLine(const std::filesystem::path& program, const std::wstring& line,
                             const RunOptions& options) {
    RunningProgram running = startWithCommandLine(program.native(), line, options);
    return finishProgram(running);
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

}  // namespace test_support
