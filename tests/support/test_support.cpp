#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slovotasovalka-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

RunResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    RunningProgram program = startProgram(arguments, options);
    return finishProgram(program);
}

RunningProgram startProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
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
        const int input = options.standardInputDescriptor >= 0 ? options.standardInputDescriptor
                                                               : ::open(options.standardInput.c_str(), O_RDONLY);
        if (input < 0 || ::dup2(input, 0) < 0) ::_exit(121);
        if (options.standardOutputDescriptor >= 0) {
            if (::dup2(options.standardOutputDescriptor, 1) < 0) ::_exit(122);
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
        std::vector<char*> argv;
        std::string program = faulty ? SLOVO_FAULTY_PROGRAM : SLOVO_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(125);
    }
    ::close(outputPipe[1]);
    return {child, outputPipe[0]};
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : processId(other.processId), outputDescriptor(other.outputDescriptor) {
    other.processId = -1;
    other.outputDescriptor = -1;
}

RunningProgram::~RunningProgram() {
    if (processId <= 0) return;
    ::kill(processId, SIGKILL);
    ::close(outputDescriptor);
    while (::waitpid(processId, nullptr, 0) < 0 && errno == EINTR) {
    }
}

RunResult finishProgram(RunningProgram& program) {
    RunResult result;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(program.outputDescriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(program.outputDescriptor);
    int status = 0;
    while (::waitpid(program.processId, &status, 0) < 0 && errno == EINTR) {
    }
    program.processId = -1;
    program.outputDescriptor = -1;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
