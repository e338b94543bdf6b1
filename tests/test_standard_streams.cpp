// Standard streams reached by name, and standard streams that another
// program left non-blocking: the program reads and writes them as files
// when it may, refuses them when it must, and never waits for a partner
// that does not come.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "descriptor.h"
#include "expected_output.h"
#include "sample_texts.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string text = sampleLines();

std::string longText(std::size_t atLeast) { return repeatedTo(text, atLeast); }

// A two-file run from `source` into out.txt that succeeded.
void expectScrambledIntoOut(const RunResult& run, const ScratchDir& dir, const std::string& source,
                            const std::string& original) {
    EXPECT_EQ(run.output, successOutput(source, "out.txt"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(scrambles(readFile(dir.file("out.txt")), original));
}

}  // namespace

#ifndef _WIN32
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
// it cannot go on: O_NONBLOCK, on Windows PIPE_NOWAIT. `made` is false when
// the pipe or its mode cannot be had; the ends are closed with the value.
struct NoWaitPipe {
    Descriptor readEnd;
    Descriptor writeEnd;
    bool made;
};

NoWaitPipe makeNoWaitPipe(int noWaitEnd) {
#ifdef _WIN32
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return {Descriptor(-1), Descriptor(-1), false};
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    const bool made = ::SetNamedPipeHandleState(noWaitEnd == 0 ? readEnd : writeEnd, &mode, nullptr, nullptr);
    return {Descriptor(readEnd), Descriptor(writeEnd), made};
#else
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return {Descriptor(-1), Descriptor(-1), false};
    const bool made = ::fcntl(fds[noWaitEnd], F_SETFL, O_NONBLOCK) == 0;
    return {Descriptor(fds[0]), Descriptor(fds[1]), made};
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
    NoWaitPipe pipe = makeNoWaitPipe(0);
    ASSERT_TRUE(pipe.made);
    RunningProgram program = startProgram(
        {"", "out.txt"}, {.workingDirectory = dir.path().string(), .standardInputDescriptor = pipe.readEnd.get()});
    // The destination is made just before the first read: a program slow
    // to start must still find the pipe empty.
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path() / "out.txt"); }));
    std::this_thread::sleep_for(100ms);
    const std::string input = longText(300000);
    writeAllTo(pipe.writeEnd.get(), input.substr(0, 300));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(feedWithin(pipe.writeEnd.get(), std::string_view(input).substr(300), 20s))
        << "the program stopped reading a pipe that was still open: "
           "its wait for input does not wake when input comes";
    pipe.writeEnd.reset();

    const RunResult run = finishProgram(program);
    expectScrambledIntoOut(run, dir, "", input);
}

TEST(NonBlockingStandardStream, OutputReadLateGetsEverything) {
    ScratchDir dir;
    // Far more than a pipe holds, so that writes find it full.
    const std::string input = longText(300000);
    writeFile(dir.file("source.txt"), input);
    NoWaitPipe pipe = makeNoWaitPipe(1);
    ASSERT_TRUE(pipe.made);
    RunningProgram program = startProgram(
        {"source.txt", ""}, {.workingDirectory = dir.path().string(), .standardOutputDescriptor = pipe.writeEnd.get()});
    pipe.writeEnd.reset();
    std::this_thread::sleep_for(200ms);
    const std::string output = readAll(pipe.readEnd.get());

    const RunResult run = finishProgram(program);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(carriesScrambledText(output, "source.txt", input));
}
