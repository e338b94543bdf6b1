// Starting the programs under test on POSIX systems: fork, set up the
// child's descriptors, limits and user, exec.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace test_support {

bool runsAsRoot() { return ::geteuid() == 0; }

// Does nothing unless root runs the tests. lchown changes a symbolic link itself and
// symlink_status keeps a link to a folder from being walked, so no link's target changes hands.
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

// The order matters: once setuid has given up root, the process may no longer change its groups,
// so those go first. Also true when there was no root to give up.
bool becomeUnprivilegedUser() {
    return !runsAsRoot() ||
           (::setgroups(0, nullptr) == 0 && ::setgid(unprivilegedId) == 0 && ::setuid(unprivilegedId) == 0);
}

namespace {

// Copies of the programs that the unprivileged user can reach, whatever
// folders the build sits in; removed when the tests end.
class UnprivilegedCopy {
public:
    UnprivilegedCopy() {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
        std::filesystem::copy_file(SLOVO_PROGRAM, dir_.path() / "slovotasovalka");
        std::filesystem::copy_file(SLOVO_UTF8_PROGRAM, dir_.path() / "slovotasovalka-utf8");
    }
    std::string program(bool utf8) const {
        return (dir_.path() / (utf8 ? "slovotasovalka-utf8" : "slovotasovalka")).string();
    }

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

std::string unprivilegedProgram(bool utf8) {
    static const UnprivilegedCopy copy;
    return copy.program(utf8);
}

}  // namespace

// The caller gets the child's process and the read end of its output pipe, for finishProgram. A
// step that fails in the child shows only as an exit status from 120 to 127. The folder change
// comes first, so relative paths in the options are resolved there.
RunningProgram startProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    const bool dropRoot = options.unprivileged && runsAsRoot();
    // Made before the fork so that the copy belongs to the parent and serves later calls; a child
    // leaves through exec or _exit, which run no destructors, and would leave its folder behind.
    const std::string unprivilegedCopy = dropRoot ? unprivilegedProgram(options.utf8) : "";
    int outputPipe[2];
    // A write end left open in another program would hold off the end of file that finishProgram
    // reads for, hence close-on-exec. dup2 does not pass the flag on, so descriptor 1 survives the
    // exec.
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
        if (options.closeStandardInput) {
            ::close(0);
        } else {
            // Files are opened before root is given up, so the unprivileged user needs no access
            // to them.
            const int input = options.standardInputDescriptor >= 0 ? static_cast<int>(options.standardInputDescriptor)
                                                                   : ::open(options.standardInput.c_str(), O_RDONLY);
            if (input < 0 || ::dup2(input, 0) < 0) ::_exit(121);
        }
        if (options.closeStandardError) {
            ::close(2);
        } else if (options.standardErrorFile) {
            const int file = ::open(options.standardErrorFile->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (file < 0 || ::dup2(file, 2) < 0) ::_exit(122);
        }
        if (options.standardOutputDescriptor >= 0) {
            if (::dup2(static_cast<int>(options.standardOutputDescriptor), 1) < 0) ::_exit(122);
        } else if (options.closeStandardOutput) {
            ::close(1);
        } else if (options.standardOutputFile) {
            const int file = ::open(options.standardOutputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0 || ::dup2(file, 1) < 0) ::_exit(122);
        } else if (options.standardOutputReaderGone) {
            // With the read end closed, the program's writes to descriptor 1 raise SIGPIPE, or
            // fail with EPIPE where that is ignored.
            int gone[2];
            if (::pipe(gone) != 0 || ::dup2(gone[1], 1) < 0) ::_exit(123);
            ::close(gone[0]);
        } else if (::dup2(outputPipe[1], 1) < 0) {
            ::_exit(124);
        }
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        const bool faulty =
            !options.fault.empty() || !options.trace.empty() || !options.act.empty() || !options.processors.empty();
        if (!options.fault.empty()) ::setenv("SLOVO_FAULT", options.fault.c_str(), 1);
        if (!options.processors.empty()) ::setenv("SLOVO_PROCESSORS", options.processors.c_str(), 1);
        if (!options.trace.empty()) ::setenv("SLOVO_TRACE", options.trace.c_str(), 1);
        if (!options.act.empty()) {
            ::setenv("SLOVO_ACT", options.act.c_str(), 1);
            ::setenv("SLOVO_ACT_PATH", options.actPath.c_str(), 1);
            ::setenv("SLOVO_ACT_WITH", options.actWith.c_str(), 1);
        }
        if (!options.preload.empty()) ::setenv("LD_PRELOAD", options.preload.c_str(), 1);
        // Split at the first equals sign: A=b=c sets A to b=c.
        for (const std::string& setting : options.environment) {
            const std::size_t equals = setting.find('=');
            ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        std::string program = options.utf8 ? (faulty ? SLOVO_UTF8_FAULTY_PROGRAM : SLOVO_UTF8_PROGRAM)
                                           : (faulty ? SLOVO_FAULTY_PROGRAM : SLOVO_PROGRAM);
        if (dropRoot) {
            // Only the two plain programs are copied for the unprivileged user, so a faulty build
            // asked for as that user ends here with 127.
            if (faulty || !becomeUnprivilegedUser()) ::_exit(127);
            program = unprivilegedCopy;
        }
        std::vector<std::string> command = emulator();
        command.push_back(program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv points into the strings of command, which must stay unchanged until execv. That
        // call searches no PATH, so an emulator's first word has to be a path.
        for (std::string& item : command) argv.push_back(item.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(125);
    }
    ::close(outputPipe[1]);
    return {child, outputPipe[0]};
}

RunningProgram::~RunningProgram() {
    // finishProgram sets process to -1, so only a program that was never finished is killed here;
    // the wait keeps it from staying a zombie.
    if (process <= 0) return;
    const auto processId = static_cast<pid_t>(process);
    ::kill(processId, SIGKILL);
    ::close(static_cast<int>(output));
    while (::waitpid(processId, nullptr, 0) < 0 && errno == EINTR) {}
}

// Reads to the end before waiting, since a program that writes more than the pipe holds would
// block while the parent waited for it. The -1 left in process keeps the destructor from killing
// an id that the system may have given out again.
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
    while (::waitpid(static_cast<pid_t>(program.process), &status, 0) < 0 && errno == EINTR) {}
    program.process = -1;
    program.output = -1;
    // A program ended by a signal gives -1, which no exit status (0 to 255) can equal.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
