// Files that are not what they seem, files reached through the standard
// streams, and streams that another program left non-blocking: the program
// never loses a text, never reports a failure as success and never waits
// for a partner that does not come.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "expected_output.h"
#include "sample_texts.h"
#include "test_platform.h"
#include "trace_format.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string text = cp1251(pangram) + "\r\n" + cp1251(longWords) + "\r\n";

std::string longText(std::size_t atLeast) { return repeatedTo(text, atLeast); }

// A descriptor (on Windows a handle) of the test's own, closed when the
// test is done with it.
class Descriptor {
public:
    explicit Descriptor(std::intptr_t fd) : fd_(fd) {}
#ifdef _WIN32
    explicit Descriptor(HANDLE handle) : fd_(reinterpret_cast<std::intptr_t>(handle)) {}
#endif
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    std::intptr_t get() const { return fd_; }
    void reset() {
#ifdef _WIN32
        if (fd_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
#else
        if (fd_ >= 0) ::close(static_cast<int>(fd_));
#endif
        fd_ = -1;
    }

private:
    std::intptr_t fd_;
};

#ifdef _WIN32
// A file opened as a command shell opens a redirection: others may go on
// using it.
HANDLE openShared(const std::string& path, DWORD access, DWORD disposition) {
    return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
// Whether some process holds the file's advisory lock.
bool isLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}
#endif

// Waits, within reason, for something a running program is about to do.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

#ifdef _WIN32
std::string readAll(std::intptr_t handle) {
    std::string out;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(reinterpret_cast<HANDLE>(handle), chunk, sizeof chunk, &got, nullptr) && got > 0)
        out.append(chunk, got);
    return out;
}

void writeAllTo(std::intptr_t handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(reinterpret_cast<HANDLE>(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                                nullptr));
        ASSERT_GT(put, 0u);
        bytes.remove_prefix(put);
    }
}
#else
std::string readAll(std::intptr_t fd) {
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(static_cast<int>(fd), chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<std::size_t>(got));
    return out;
}

void writeAllTo(std::intptr_t fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(static_cast<int>(fd), bytes.data(), bytes.size());
        ASSERT_GT(put, 0);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}
#endif

// A two-file run from `source` into out.txt that succeeded.
void expectScrambledIntoOut(const RunResult& run, const ScratchDir& dir, const std::string& source,
                            const std::string& original) {
    EXPECT_EQ(run.output, successOutput(source, "out.txt"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(scrambles(readFile(dir.file("out.txt")), original));
}

// The console and the text on one standard output: the text must sit
// whole between the loading line and the success lines.
void expectTextBetweenMessages(const std::string& output, const std::string& source, const std::string& original) {
    const std::string head = bannerLines + loadedLine(source);
    const std::string tail = successLines("") + closingLines;
    ASSERT_GE(output.size(), head.size() + tail.size());
    EXPECT_EQ(output.substr(0, head.size()), head);
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    EXPECT_TRUE(scrambles(output.substr(head.size(), output.size() - head.size() - tail.size()), original));
}

// A second instance that names a file the first one holds is refused, and
// the file keeps what it had.
void expectSecondInstanceRefused(const ScratchDir& dir, const std::string& held, const std::string& content) {
    const RunResult second = runProgram({"other.txt", held}, {.workingDirectory = dir.path().string()});
    EXPECT_EQ(second.output, bannerLines + destinationOpenFailure(held));
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(readFile(dir.file(held)), content);
}

}  // namespace

// ---------------------------------------------------------------------------
// In the in-place mode the backup must be a disk file: anything else would
// take the only copy of the text away before the file is emptied. Windows
// has neither FIFOs nor links for programs to make; its cases are a device
// (test_in_place.cpp) and a named pipe.

#ifndef _WIN32

struct OddBackup {
    const char* label;
    std::function<void(const ScratchDir&)> make;
};

void PrintTo(const OddBackup& c, std::ostream* out) { *out << c.label; }

class BackupNotADiskFile : public testing::TestWithParam<OddBackup> {};

TEST_P(BackupNotADiskFile, IsRefusedAndTheFileKept) {
    ScratchDir dir;
    writeFile(dir.file("notes.txt"), text);
    GetParam().make(dir);
    // A reader waiting on the FIFO must get nothing.
    Descriptor reader(::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string()});

    EXPECT_EQ(run.output, bannerLines + destinationOpenFailure("notes.txt.bak"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(readFile(dir.file("notes.txt")), text);
    if (reader.get() >= 0) {
        char byte;
        EXPECT_EQ(::read(reader.get(), &byte, 1), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupNotADiskFile,
                         testing::Values(OddBackup{"LinkToDevNull",
                                                   [](const ScratchDir& dir) {
                                                       fs::create_symlink("/dev/null", dir.path() / "notes.txt.bak");
                                                   }},
                                         OddBackup{"FifoWithoutReader",
                                                   [](const ScratchDir& dir) {
                                                       ASSERT_EQ(::mkfifo(dir.file("notes.txt.bak").c_str(), 0600), 0);
                                                   }},
                                         OddBackup{"LinkToFifoWithReader",
                                                   [](const ScratchDir& dir) {
                                                       ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
                                                       fs::create_symlink("fifo", dir.path() / "notes.txt.bak");
                                                   }}),
                         [](const testing::TestParamInfo<OddBackup>& info) { return std::string(info.param.label); });
#else
// A name in the pipe namespace gets its backup there too: in place on
// \\.\pipe\NAME the backup is \\.\pipe\NAME.bak. Both pipes are served
// by the test and nothing comes through the first: a run that took the
// second as its backup would wait for the text for ever.
TEST(BackupNotADiskFile, NamedPipeIsRefusedAndGetsNothing) {
    const std::string name = "\\\\.\\pipe\\slovotasovalka-test-" + std::to_string(::GetCurrentProcessId());
    const auto serve = [](const std::string& pipe) {
        return ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                  nullptr);
    };
    Descriptor source(serve(name));
    Descriptor backup(serve(name + ".bak"));
    ASSERT_NE(source.get(), -1);
    ASSERT_NE(backup.get(), -1);

    RunningProgram program = startProgram({name});
    const bool ended = ::WaitForSingleObject(reinterpret_cast<HANDLE>(program.process), 20000) == WAIT_OBJECT_0;
    ASSERT_TRUE(ended) << "the run went on with a pipe as its backup";
    const RunResult run = finishProgram(program);

    EXPECT_EQ(run.output, bannerLines + destinationOpenFailure(name + ".bak"));
    EXPECT_EQ(run.exitStatus, 1);
    DWORD waiting = 0;
    if (::PeekNamedPipe(reinterpret_cast<HANDLE>(backup.get()), nullptr, 0, nullptr, &waiting, nullptr)) {
        EXPECT_EQ(waiting, 0u) << "bytes went into the pipe";
    }
}
#endif

// ---------------------------------------------------------------------------
// A file reached through standard input or output is held like a named one.

// A first instance holds a file through a standard stream and waits;
// meanwhile a second instance that names the file is refused. Each row
// starts the first one its own way, calls `whileHeld` with what the file
// holds then, and lets the first one finish.
using WhileHeld = std::function<void(const std::string& content)>;

struct HeldCase {
    const char* label;
    const char* held;
    std::function<void(const ScratchDir&, const WhileHeld&)> run;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.label; }

class HeldThroughStandardStream : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldThroughStandardStream, AgainstAnotherInstance) {
    const HeldCase& c = GetParam();
    ScratchDir dir;
    c.run(dir, [&](const std::string& content) { expectSecondInstanceRefused(dir, c.held, content); });
}

#ifdef _WIN32
// f is standard input, far more than a pipe holds, and the test does not
// read standard output yet.
void inputLongerThanAPipe(const ScratchDir& dir, const WhileHeld& whileHeld) {
    const std::string input = longText(300000);
    writeFile(dir.file("f"), input);
    writeFile(dir.file("other.txt"), text);
    Descriptor f(openShared(dir.file("f"), GENERIC_READ, OPEN_EXISTING));
    RunningProgram first =
        startProgram({"", ""}, {.workingDirectory = dir.path().string(), .standardInputDescriptor = f.get()});
    f.reset();

    whileHeld(input);

    const RunResult run = finishProgram(first);
    EXPECT_EQ(run.exitStatus, 0);
    expectTextBetweenMessages(run.output, "", input);
}

// g is standard output, and standard input a pipe that the test feeds late.
void outputWhileInputWaits(const ScratchDir& dir, const WhileHeld& whileHeld) {
    writeFile(dir.file("other.txt"), text);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    Descriptor source(readEnd);
    Descriptor feed(writeEnd);
    Descriptor output(openShared(dir.file("g"), GENERIC_WRITE, CREATE_ALWAYS));
    RunningProgram first = startProgram({"", ""}, {.workingDirectory = dir.path().string(),
                                                   .standardInputDescriptor = source.get(),
                                                   .standardOutputDescriptor = output.get()});
    source.reset();
    output.reset();
    const std::string waiting = bannerLines + loadedLine("");
    ASSERT_TRUE(eventually([&] { return readFile(dir.file("g")) == waiting; }));

    whileHeld(waiting);

    writeAllTo(feed.get(), text);
    feed.reset();
    const RunResult run = finishProgram(first);
    EXPECT_EQ(run.exitStatus, 0);
    expectTextBetweenMessages(readFile(dir.file("g")), "", text);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldThroughStandardStream,
                         testing::Values(HeldCase{"InputLongerThanAPipe", "f", inputLongerThanAPipe},
                                         HeldCase{"OutputWhileInputWaits", "g", outputWhileInputWaits}),
                         [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.label); });
#else
// f is standard input, and the destination a FIFO that the test opens late.
void inputWhileDestinationWaits(const ScratchDir& dir, const WhileHeld& whileHeld) {
    writeFile(dir.file("f"), text);
    writeFile(dir.file("other.txt"), text + text);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    Descriptor input(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
    RunningProgram first =
        startProgram({"", "pipe"}, {.workingDirectory = dir.path().string(), .standardInputDescriptor = input.get()});
    ASSERT_TRUE(eventually([&] { return isLocked(dir.file("f")); }));

    whileHeld(text);

    Descriptor pipe(::open(dir.file("pipe").c_str(), O_RDONLY | O_CLOEXEC));
    const std::string scrambled = readAll(pipe.get());
    const RunResult run = finishProgram(first);
    EXPECT_EQ(run.output, successOutput("", "pipe"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(scrambles(scrambled, text));
    EXPECT_FALSE(isLocked(dir.file("f"))) << "the lock outlived the stream";
}

// g is standard output, and the source a FIFO that the test feeds late.
void outputWhileSourceWaits(const ScratchDir& dir, const WhileHeld& whileHeld) {
    writeFile(dir.file("other.txt"), text);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    Descriptor feed(::open(dir.file("pipe").c_str(), O_RDWR | O_CLOEXEC));
    Descriptor output(::open(dir.file("g").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    RunningProgram first =
        startProgram({"pipe", ""}, {.workingDirectory = dir.path().string(), .standardOutputDescriptor = output.get()});
    const std::string waiting = bannerLines + loadedLine("pipe");
    ASSERT_TRUE(eventually([&] { return readFile(dir.file("g")) == waiting; }));
    ASSERT_TRUE(isLocked(dir.file("g")));

    whileHeld(waiting);

    writeAllTo(feed.get(), text);
    feed.reset();
    const RunResult run = finishProgram(first);
    EXPECT_EQ(run.exitStatus, 0);
    expectTextBetweenMessages(readFile(dir.file("g")), "pipe", text);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldThroughStandardStream,
                         testing::Values(HeldCase{"InputWhileDestinationWaits", "f", inputWhileDestinationWaits},
                                         HeldCase{"OutputWhileSourceWaits", "g", outputWhileSourceWaits}),
                         [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.label); });
#endif

// `slovotasovalka "" "" < f >> f` would read its own output for ever.
TEST(HeldStandardFile, StandardInputAndOutputOnOneFileAreRefused) {
    ScratchDir dir;
    writeFile(dir.file("f"), text);
#ifdef _WIN32
    Descriptor input(openShared(dir.file("f"), GENERIC_READ, OPEN_EXISTING));
    Descriptor output(openShared(dir.file("f"), FILE_APPEND_DATA, OPEN_EXISTING));
#else
    Descriptor input(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
    Descriptor output(::open(dir.file("f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
#endif

    const RunResult run = runProgram({"", ""}, {.workingDirectory = dir.path().string(),
                                                .standardInputDescriptor = input.get(),
                                                .standardOutputDescriptor = output.get()});

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(readFile(dir.file("f")), text + bannerLines + destinationOpenFailure(""));
}

// `slovotasovalka p p` on a FIFO would read back its own output for ever.
TEST(HeldStandardFile, OneFifoAsSourceAndDestinationIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs";
#else
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.file("p").c_str(), 0600), 0);
    // Both ends held by the test, so that neither opening waits.
    Descriptor both(::open(dir.file("p").c_str(), O_RDWR | O_CLOEXEC));

    const RunResult run = runProgram({"p", "p"}, {.workingDirectory = dir.path().string()});

    EXPECT_EQ(run.output, bannerLines + destinationOpenFailure("p"));
    EXPECT_EQ(run.exitStatus, 1);
#endif
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// The lock on a file reached through standard input belongs to the run: it
// ends with the run, however the run ends, while the parent that handed the
// file over keeps its descriptor; and a second run handed the same
// descriptor meets it like any other run.

struct RunEnd {
    const char* label;
    std::function<void(const ScratchDir&, std::intptr_t input)> run;
};

void PrintTo(const RunEnd& c, std::ostream* out) { *out << c.label; }

class StandardInputLock : public testing::TestWithParam<RunEnd> {};

TEST_P(StandardInputLock, EndsWithTheRun) {
    ScratchDir dir;
    writeFile(dir.file("f"), longText(100000));
    Descriptor input(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));

    GetParam().run(dir, input.get());
    EXPECT_FALSE(isLocked(dir.file("f")));

    const RunResult next = runProgram({"f", "out.txt"}, {.workingDirectory = dir.path().string()});
    EXPECT_EQ(next.output, successOutput("f", "out.txt"));
    EXPECT_EQ(next.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardInputLock,
                         testing::Values(RunEnd{"StoppedByAReaderThatWentAway",
                                                [](const ScratchDir& dir, std::intptr_t input) {
                                                    int ends[2];
                                                    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                                                    Descriptor readEnd(ends[0]);
                                                    Descriptor writeEnd(ends[1]);
                                                    RunningProgram program = startProgram(
                                                        {"", ""}, {.workingDirectory = dir.path().string(),
                                                                   .standardInputDescriptor = input,
                                                                   .standardOutputDescriptor = writeEnd.get()});
                                                    writeEnd.reset();
                                                    ASSERT_TRUE(eventually([&] { return isLocked(dir.file("f")); }));
                                                    char some[100];
                                                    ASSERT_GT(
                                                        ::read(static_cast<int>(readEnd.get()), some, sizeof some), 0);
                                                    readEnd.reset();
                                                    EXPECT_EQ(finishProgram(program).exitStatus, 101);
                                                }},
                                         RunEnd{"Killed",
                                                [](const ScratchDir& dir, std::intptr_t input) {
                                                    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
                                                    RunningProgram parked = startProgram(
                                                        {"", "pipe"}, {.workingDirectory = dir.path().string(),
                                                                       .standardInputDescriptor = input});
                                                    ASSERT_TRUE(eventually([&] { return isLocked(dir.file("f")); }));
                                                }}),
                         [](const testing::TestParamInfo<RunEnd>& info) { return std::string(info.param.label); });

TEST(HeldStandardFile, TwoRunsHandedOneDescriptionExcludeEachOther) {
    ScratchDir dir;
    writeFile(dir.file("f"), text);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    Descriptor input(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
    RunningProgram first =
        startProgram({"", "pipe"}, {.workingDirectory = dir.path().string(), .standardInputDescriptor = input.get()});
    ASSERT_TRUE(eventually([&] { return isLocked(dir.file("f")); }));

    const RunResult second =
        runProgram({"", "out.txt"}, {.workingDirectory = dir.path().string(), .standardInputDescriptor = input.get()});
    EXPECT_EQ(second.output, bannerLines + sourceOpenFailure(""));
    EXPECT_EQ(second.exitStatus, 1);

    Descriptor pipe(::open(dir.file("pipe").c_str(), O_RDONLY | O_CLOEXEC));
    const std::string scrambled = readAll(static_cast<int>(pipe.get()));
    const RunResult run = finishProgram(first);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(scrambles(scrambled, text));
}

// ---------------------------------------------------------------------------
// A source named by a path that leads to standard input is read like any
// other file while no stream of the run uses standard input; a source that
// is where the run writes stays refused.

TEST(StandardStreamByName, StandardInputIsReadAsANamedSource) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        ScratchDir dir;
        writeFile(dir.file("f"), text);
        int ends[2] = {-1, -1};
        if (pipe) {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        }
        Descriptor input(pipe ? ends[0] : ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
        Descriptor feed(ends[1]);
        RunningProgram program = startProgram({"/dev/stdin", "out.txt"}, {.workingDirectory = dir.path().string(),
                                                                          .standardInputDescriptor = input.get()});
        if (pipe) writeAllTo(feed.get(), text);
        feed.reset();

        const RunResult run = finishProgram(program);
        expectScrambledIntoOut(run, dir, "/dev/stdin", text);
    }
}

// What fills a closed standard slot opens no file under any name that
// leads to the slot, so nothing is read from it or written into it.
TEST(StandardStreamByName, ClosedSlotOpensNoFile) {
    struct Case {
        std::vector<std::string> arguments;
        bool inputClosed;  // else standard error
        std::string refusal;
    };
    for (const Case& c : {Case{{"/dev/stdin", "out.txt"}, true, sourceOpenFailure("/dev/stdin")},
                          Case{{"/proc/self/fd/0", "out.txt"}, true, sourceOpenFailure("/proc/self/fd/0")},
                          Case{{"f.txt", "/dev/stderr"}, false, destinationOpenFailure("/dev/stderr")},
                          Case{{"f.txt", "/dev/fd/2"}, false, destinationOpenFailure("/dev/fd/2")}}) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        ScratchDir dir;
        writeFile(dir.file("f.txt"), text);
        writeFile(dir.file("out.txt"), "kept");

        const RunResult run = runProgram(c.arguments, {.workingDirectory = dir.path().string(),
                                                       .closeStandardInput = c.inputClosed,
                                                       .closeStandardError = !c.inputClosed});

        EXPECT_EQ(run.output, bannerLines + c.refusal);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(dir.file("out.txt")), "kept");
        EXPECT_EQ(readFile(dir.file("f.txt")), text);
    }
}

// A named file is refused as a standard stream's file only for a stream the
// run uses: standard input only while the empty name reads it, standard
// error never.
TEST(StandardStreamByName, UnusedStandardStreamsFileIsAnyFile) {
    ScratchDir dir;
    writeFile(dir.file("f.txt"), text);
    const RunResult inPlace =
        runProgram({"f.txt"}, {.workingDirectory = dir.path().string(), .standardInput = dir.file("f.txt")});
    EXPECT_EQ(inPlace.output, successOutput("f.txt.bak", "f.txt"));
    EXPECT_EQ(readFile(dir.file("f.txt.bak")), text);
    EXPECT_TRUE(scrambles(readFile(dir.file("f.txt")), text));

    writeFile(dir.file("f.txt"), text);
    const RunResult intoError = runProgram(
        {"f.txt", "out.txt"}, {.workingDirectory = dir.path().string(), .standardErrorFile = dir.file("f.txt")});
    expectScrambledIntoOut(intoError, dir, "f.txt", text);
    EXPECT_EQ(readFile(dir.file("f.txt")), text);
}

TEST(StandardStreamByName, StandardOutputIsNoSource) {
    ScratchDir dir;
    const RunResult run = runProgram({"/dev/stdout", "out.txt"},
                                     {.workingDirectory = dir.path().string(), .standardOutputFile = dir.file("g")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(readFile(dir.file("g")), bannerLines + sourceOpenFailure("/dev/stdout"));
    EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));
}
#endif

// ---------------------------------------------------------------------------
// Standard streams that another program left non-blocking are waited for.

namespace {

// A pipe whose end `noWaitEnd` (0 reading, 1 writing) returns at once when
// it cannot go on: O_NONBLOCK, on Windows PIPE_NOWAIT. The ends go to
// `ends` even when the mode cannot be set.
bool makeNoWaitPipe(std::intptr_t (&ends)[2], int noWaitEnd) {
#ifdef _WIN32
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return false;
    ends[0] = reinterpret_cast<std::intptr_t>(readEnd);
    ends[1] = reinterpret_cast<std::intptr_t>(writeEnd);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    return ::SetNamedPipeHandleState(noWaitEnd == 0 ? readEnd : writeEnd, &mode, nullptr, nullptr);
#else
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ends[0] = fds[0];
    ends[1] = fds[1];
    return ::fcntl(fds[noWaitEnd], F_SETFL, O_NONBLOCK) == 0;
#endif
}

}  // namespace

// Whether all the bytes went into the pipe before the deadline: a reader
// that stopped reading would otherwise hold the test until it is killed.
bool feedWithin(std::intptr_t writeEnd, std::string_view bytes, std::chrono::seconds patience) {
#ifdef _WIN32
    static_cast<void>(patience);
    writeAllTo(writeEnd, bytes);
    return !testing::Test::HasFatalFailure();
#else
    const int fd = static_cast<int>(writeEnd);
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(left.count()));
    }
    return true;
#endif
}

// More than a pipe holds comes after the program found the pipe empty: it
// must wait for input, and the writer stays open until all of it is in.
TEST(NonBlockingStandardStream, InputFedLateIsReadWhole) {
    ScratchDir dir;
    std::intptr_t ends[2] = {-1, -1};
    const bool made = makeNoWaitPipe(ends, 0);
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    ASSERT_TRUE(made);
    RunningProgram program = startProgram(
        {"", "out.txt"}, {.workingDirectory = dir.path().string(), .standardInputDescriptor = readEnd.get()});
    // The destination is made just before the first read: a program slow
    // to start must still find the pipe empty.
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path() / "out.txt"); }));
    std::this_thread::sleep_for(100ms);
    const std::string input = longText(300000);
    writeAllTo(writeEnd.get(), input.substr(0, 300));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(feedWithin(writeEnd.get(), std::string_view(input).substr(300), 20s))
        << "the program stopped reading a pipe that was still open: "
           "its wait for input does not wake when input comes";
    writeEnd.reset();

    const RunResult run = finishProgram(program);
    expectScrambledIntoOut(run, dir, "", input);
}

TEST(NonBlockingStandardStream, OutputReadLateGetsEverything) {
    ScratchDir dir;
    // Far more than a pipe holds, so that writes find it full.
    const std::string input = longText(300000);
    writeFile(dir.file("source.txt"), input);
    std::intptr_t ends[2] = {-1, -1};
    const bool made = makeNoWaitPipe(ends, 1);
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    ASSERT_TRUE(made);
    RunningProgram program = startProgram(
        {"source.txt", ""}, {.workingDirectory = dir.path().string(), .standardOutputDescriptor = writeEnd.get()});
    writeEnd.reset();
    std::this_thread::sleep_for(200ms);
    const std::string output = readAll(readEnd.get());

    const RunResult run = finishProgram(program);
    EXPECT_EQ(run.exitStatus, 0);
    expectTextBetweenMessages(output, "source.txt", input);
}

// ---------------------------------------------------------------------------
// The in-place mode and what it leaves behind when it cannot finish.

// The number of the first write to the file itself in an in-place run.
int firstWriteToFile(const std::string& tracePath, const std::string& name) {
    int writes = 0;
    bool fileOpen = false;
    for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(tracePath))) {
        if (line.operation == "open-write" && line.subject == name) fileOpen = true;
        if (line.operation != "write") continue;
        ++writes;
        if (fileOpen && line.subject != test_platform::standardOutputName) return writes;
    }
    return -1;
}

TEST(InPlaceFailure, WriteFailureNamesTheBackupThatHoldsTheText) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{5000}}) {
        SCOPED_TRACE(size);
        ScratchDir dir;
        const std::string input = longText(size);
        writeFile(dir.file("notes.txt"), input);
        runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(), .trace = dir.file("trace")});
        writeFile(dir.file("notes.txt"), input);
        const int write = firstWriteToFile(dir.file("trace"), "notes.txt");
        ASSERT_GT(write, 0);

        const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(),
                                                         .fault = "write:" + std::to_string(write) + ":112"});

        EXPECT_EQ(run.output, bannerLines + loadedLine("notes.txt.bak") + writeFailure("notes.txt") +
                                  keptBackupLine("notes.txt.bak") + closingLines);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(dir.file("notes.txt.bak")), input);
    }
}

// The backup, with its folder's entry, reaches the disk, and only then is
// the file emptied.
TEST(InPlaceFailure, BackupFolderIsSyncedBeforeTheFileIsEmptied) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "sub");
    writeFile(dir.file("sub/notes.txt"), text);

    const RunResult run =
        runProgram({"sub/notes.txt"}, {.workingDirectory = dir.path().string(), .trace = dir.file("trace")});
    ASSERT_EQ(run.exitStatus, 0);
    std::vector<std::string> calls;
    for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(dir.file("trace"))))
        if (line.operation.starts_with("open") || line.operation == "sync" || line.operation == "close")
            calls.push_back(line.operation + " " + line.subject);
    const std::vector<std::string> expected = {
        "open-read sub/notes.txt",  "open-copy sub/notes.txt.bak", "close sub/notes.txt",
        "sync sub/notes.txt.bak",   "close sub/notes.txt.bak",     "open-read sub/notes.txt.bak",
        "open-write sub/notes.txt", "close sub/notes.txt.bak",     "close sub/notes.txt"};
    EXPECT_EQ(calls, expected);

    // A backup that cannot be synced stops the run before the file is touched.
    writeFile(dir.file("sub/notes.txt"), text);
    const RunResult failed =
        runProgram({"sub/notes.txt"}, {.workingDirectory = dir.path().string(), .fault = "sync:1:5"});
    EXPECT_EQ(failed.exitStatus, 5);
    EXPECT_EQ(failed.output.find(bannerLines + fatalReportStart(5)), 0u);
    EXPECT_EQ(readFile(dir.file("sub/notes.txt")), text);
}

// A backup that exists with wider access is narrowed to the file's access
// before it is emptied; when the emptying is then refused, its access bits
// and its bytes must be as they were. A sealed memory file that cannot
// shrink stands in for a backup whose emptying fails.
TEST(InPlaceFailure, RefusedBackupKeepsItsAccessBits) {
#ifdef _WIN32
    GTEST_SKIP() << "no mode bits and no sealed memory files on Windows";
#else
    ScratchDir dir;
    writeFile(dir.file("notes.txt"), text);
    fs::permissions(dir.path() / "notes.txt", fs::perms::owner_read | fs::perms::owner_write);
    Descriptor sealed(::memfd_create("old-backup", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_GE(sealed.get(), 0);
    writeAllTo(sealed.get(), "the old backup");
    ASSERT_EQ(::fchmod(sealed.get(), 0644), 0);
    ASSERT_EQ(::fcntl(sealed.get(), F_ADD_SEALS, F_SEAL_SHRINK), 0);
    fs::create_symlink("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(sealed.get()),
                       dir.path() / "notes.txt.bak");

    const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string()});

    EXPECT_EQ(run.output, bannerLines + destinationOpenFailure("notes.txt.bak"));
    EXPECT_EQ(run.exitStatus, 1);
    struct stat info {};
    ASSERT_EQ(::fstat(sealed.get(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_size, 14);
    EXPECT_EQ(readFile(dir.file("notes.txt")), text);
#endif
}
