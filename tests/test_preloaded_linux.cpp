// The program under libraries that users preload into it: locks that
// behave as on NFS and on CIFS, and a clock faker. It calls the system through its C
// library, so both reach it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expected_output.h"
#include "reference_encoding.h"
#include "sample_texts.h"
#include "scripted_clock.h"
#include "test_support.h"

using namespace test_support;

namespace {

#if defined(SLOVO_NFS_FLOCK_SHIM) && defined(SLOVO_CIFS_LOCK_SHIM) && defined(SLOVO_CLOCK_SHIM) && \
    defined(SLOVO_CREATION_MODE_SHIM)
#define SKIP_WITHOUT_SHIMS()
#else
#define SKIP_WITHOUT_SHIMS() GTEST_SKIP() << "preloading works only in the native build without sanitizers"
constexpr const char* SLOVO_NFS_FLOCK_SHIM = "";
constexpr const char* SLOVO_CIFS_LOCK_SHIM = "";
constexpr const char* SLOVO_CLOCK_SHIM = "";
constexpr const char* SLOVO_CREATION_MODE_SHIM = "";
#endif

// A two-file run from s.txt and an in-place run of notes.txt in `dir`, under
// the preloaded `shim` set by `environment`, each as on a local disk.
void expectBothModesAsOnALocalDisk(const ScratchDir& dir, const char* shim,
                                   const std::vector<std::string>& environment) {
    const std::string text = sampleLines();
    writeFile(dir.file("s.txt"), text);
    writeFile(dir.file("notes.txt"), text);
    const RunOptions preloaded{.workingDirectory = dir.path().string(), .preload = shim, .environment = environment};

    const RunResult twoFiles = runProgram({"s.txt", "d.txt"}, preloaded);
    EXPECT_EQ(twoFiles.exitStatus, 0);
    EXPECT_EQ(twoFiles.output, successOutput("s.txt", "d.txt"));
    EXPECT_TRUE(isEncodingOf(readFile(dir.file("d.txt")), text));

    const RunResult inPlace = runProgram({"notes.txt"}, preloaded);
    EXPECT_EQ(inPlace.exitStatus, 0);
    EXPECT_EQ(inPlace.output, successOutput("notes.txt.bak", "notes.txt"));
    EXPECT_EQ(readFile(dir.file("notes.txt.bak")), text);
    EXPECT_TRUE(isEncodingOf(readFile(dir.file("notes.txt")), text));
}

// What the preloaded shim is told through the environment: how the file
// system refuses locks, or which one it says it is.
struct ShimSetting {
    const char* label;
    std::vector<std::string> environment;
};

void PrintTo(const ShimSetting& c, std::ostream* out) { *out << c.label; }

std::string labelOf(const testing::TestParamInfo<ShimSetting>& info) { return info.param.label; }

// Exclusive locks only for files open for writing, as on NFS (EBADF) and
// on file systems that say EINVAL instead: sources and the file to be
// encoded in place are read as on a local disk.
class NfsLocks : public testing::TestWithParam<ShimSetting> {};

TEST_P(NfsLocks, FilesOpenForReadingAreUsedAsOnALocalDisk) {
    SKIP_WITHOUT_SHIMS();
    ScratchDir dir;
    expectBothModesAsOnALocalDisk(dir, SLOVO_NFS_FLOCK_SHIM, GetParam().environment);
}

// The shared lock taken there still keeps out a writer that locks.
TEST_P(NfsLocks, AWriterHoldingTheSourceStillKeepsTheRunOut) {
    SKIP_WITHOUT_SHIMS();
    ScratchDir dir;
    writeFile(dir.file("s.txt"), sampleLines());
    const int writer = ::open(dir.file("s.txt").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    const RunResult run = runProgram({"s.txt", "d.txt"}, {.workingDirectory = dir.path().string(),
                                                          .preload = SLOVO_NFS_FLOCK_SHIM,
                                                          .environment = GetParam().environment});
    ::close(writer);

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, bannerLines + sourceOpenFailure("s.txt"));
}

INSTANTIATE_TEST_SUITE_P(Refusals, NfsLocks,
                         testing::Values(ShimSetting{"Ebadf", {}},
                                         ShimSetting{"Einval", {"SLOVO_SHIM_LOCK_ERROR=EINVAL"}}),
                         labelOf);

// Neither kind of lock for a file open only for reading: such files are
// read unlocked, and the run goes on as on a local disk.
class NoLockForReaders : public testing::TestWithParam<ShimSetting> {};

TEST_P(NoLockForReaders, FilesAreReadUnlocked) {
    SKIP_WITHOUT_SHIMS();
    ScratchDir dir;
    expectBothModesAsOnALocalDisk(dir, SLOVO_NFS_FLOCK_SHIM, GetParam().environment);
}

INSTANTIATE_TEST_SUITE_P(Refusals, NoLockForReaders,
                         testing::Values(ShimSetting{"Ebadf", {"SLOVO_SHIM_NO_SHARED_LOCK=1"}},
                                         ShimSetting{"Einval",
                                                     {"SLOVO_SHIM_NO_SHARED_LOCK=1", "SLOVO_SHIM_LOCK_ERROR=EINVAL"}}),
                         labelOf);

// Locks that keep out every other description of the file, the run's own
// too, as on CIFS and on SMB2/3 mounts, which the system tells apart: files
// named and files handed over as standard streams are read and written as
// on a local disk.
class CifsLocks : public testing::TestWithParam<ShimSetting> {};

TEST_P(CifsLocks, FilesAreUsedAsOnALocalDisk) {
    SKIP_WITHOUT_SHIMS();
    ScratchDir dir;
    const std::string text = sampleLines();
    expectBothModesAsOnALocalDisk(dir, SLOVO_CIFS_LOCK_SHIM, GetParam().environment);

    RunOptions streams{.workingDirectory = dir.path().string(),
                       .preload = SLOVO_CIFS_LOCK_SHIM,
                       .environment = GetParam().environment};
    streams.standardInput = dir.file("s.txt");
    streams.standardOutputFile = dir.file("out.txt");
    const RunResult standard = runProgram({"", ""}, streams);
    EXPECT_EQ(standard.exitStatus, 0);
    EXPECT_TRUE(carriesScrambledText(readFile(dir.file("out.txt")), "", text));
}

INSTANTIATE_TEST_SUITE_P(Mounts, CifsLocks,
                         testing::Values(ShimSetting{"Cifs", {}}, ShimSetting{"Smb2", {"SLOVO_SHIM_SMB2=1"}}), labelOf);

// A private text's new backup is the owner's alone from its first moment:
// a reader in the folder's group, racing the run, finds nothing to open.
// Only then does it get the file's access, here the group's and others'
// reading.
TEST(CreationMode, NewBackupIsBornPrivate) {
    SKIP_WITHOUT_SHIMS();
    ScratchDir dir;
    const std::string text = sampleLines();
    writeFile(dir.file("notes.txt"), text);
    ASSERT_EQ(::chmod(dir.file("notes.txt").c_str(), 0644), 0);
    const std::string log = dir.file("creations");

    const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(),
                                                     .preload = SLOVO_CREATION_MODE_SHIM,
                                                     .environment = {"SLOVO_CREATION_LOG=" + log}});

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(readFile(log), "600\n") << "the backup's bits at its creation, in octal";
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("notes.txt.bak").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(readFile(dir.file("notes.txt.bak")), text);
}

// A clock pinned by a preloaded faker pins the output: two runs give the
// same bytes, those of the encoding under that clock.
TEST(PreloadedClock, PinsTheOutput) {
    SKIP_WITHOUT_SHIMS();
    ScratchDir dir;
    // Many words, over many buffers.
    std::string text;
    while (text.size() < 50000) text += sampleLines();
    writeFile(dir.file("s.txt"), text);
    // The seed, words from its block, and new blocks.
    const std::vector<std::uint32_t> ticks = {4000000000u, ~4000000000u, ~4000000000u, 7, ~4000000000u};
    std::string setting = "SLOVO_SCRIPTED_TICKS=";
    for (const std::uint32_t tick : ticks) setting += std::to_string(tick) + ",";
    setting.pop_back();
    const RunOptions pinned{
        .workingDirectory = dir.path().string(), .preload = SLOVO_CLOCK_SHIM, .environment = {setting}};

    std::vector<std::string> outputs;
    for (const char* destination : {"d1.txt", "d2.txt"}) {
        const RunResult run = runProgram({"s.txt", destination}, pinned);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output, successOutput("s.txt", destination));
        outputs.push_back(readFile(dir.file(destination)));
    }

    ScriptedClock clock{ticks, {}, 0};
    reference::RandomSource random([&] { return clock.next(); });
    const std::string expected = reference::encode(text, random, false);
    EXPECT_TRUE(outputs[0] == expected) << "the run under the pinned clock differs from its encoding";
    EXPECT_TRUE(outputs[1] == outputs[0]) << "two runs under one pinned clock differ";
}

}  // namespace
