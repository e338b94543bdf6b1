// Files that are not what they seem and files reached through the standard
// streams are the run's own while it uses them: the program never loses a
// text and never writes a file that another holds.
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

#include "descriptor.h"
#include "expected_output.h"
#include "sample_texts.h"
#include "test_platform.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string text = sampleLines();

std::string longText(std::size_t atLeast) { return repeatedTo(text, atLeast); }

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

// In place on a FIFO: what its writer sends can be read only once, so it
// all goes into the backup; then the FIFO, which cannot be rewritten, is
// refused as the file to write.
TEST(InPlaceOnAFifo, TheWritersTextIsInTheBackup) {
    ScratchDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        Descriptor fd(::open(pipe.c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() >= 0) writeAllTo(fd.get(), text);
    });

    const RunResult run = runProgram({"pipe"}, {.workingDirectory = dir.path().string()});
    // A run that never opened the FIFO leaves the writer waiting for a reader.
    Descriptor release(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    writer.join();

    EXPECT_EQ(run.output, bannerLines + destinationOpenFailure("pipe"));
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_TRUE(fs::exists(dir.path() / "pipe.bak"));
    EXPECT_EQ(readFile(dir.file("pipe.bak")), text);
}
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
    EXPECT_TRUE(carriesScrambledText(run.output, "", input));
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
    EXPECT_TRUE(carriesScrambledText(readFile(dir.file("g")), "", text));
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
    EXPECT_TRUE(carriesScrambledText(readFile(dir.file("g")), "pipe", text));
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
// On a local disk the run takes nothing less than an exclusive lock: a
// writer that holds a shared one (`flock -s`) keeps it out of the file,
// which stays as it was.

TEST(SharedLock, HeldByAWriterKeepsTheRunOut) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* locked;
        std::string output;  // after the banner
    };
    for (const Case& c : {Case{"destination", {"s.txt", "d.txt"}, "d.txt", destinationOpenFailure("d.txt")},
                          Case{"source", {"s.txt", "d.txt"}, "s.txt", sourceOpenFailure("s.txt")},
                          Case{"in place", {"d.txt"}, "d.txt", sourceOpenFailure("d.txt")}}) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        writeFile(dir.file("s.txt"), text);
        writeFile(dir.file("d.txt"), "older");
        Descriptor writer(::open(dir.file(c.locked).c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_GE(writer.get(), 0);
        ASSERT_EQ(::flock(static_cast<int>(writer.get()), LOCK_SH | LOCK_NB), 0);

        const RunResult run = runProgram(c.arguments, {.workingDirectory = dir.path().string()});

        EXPECT_EQ(run.output, bannerLines + c.output);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(dir.file("d.txt")), "older");
        EXPECT_FALSE(fs::exists(dir.path() / "d.txt.bak"));
    }
}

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
#endif
