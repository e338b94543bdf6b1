// The one-name mode: a backup copy with CR LF line ends, then the copy
// encoded back into the file; whatever happens, no text is lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

#include "descriptor.h"
#include "expected_output.h"
#include "test_platform.h"
#include "sample_texts.h"
#include "streams/text_stream.h"
#include "test_support.h"
#include "trace_format.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string inPlaceSuccess(const std::string& name) { return test_support::successOutput(name + ".bak", name); }

enum class Expect { encoded, sourceMissing, backupUnwritable, fileUnwritable };

struct InPlaceCase {
    const char* label;
    std::string name;                      // as given, relative to the scratch folder
    std::optional<std::string> source;     // none: no such file
    std::optional<std::string> oldBackup;  // a backup left by an earlier run
    bool backupIsDirectory = false;
    Expect expect = Expect::encoded;
    std::string backup;     // what the backup holds afterwards
    bool readOnly = false;  // the file is read-only, and the run not root's
};

// `bytes` bytes of the text repeated.
std::string filled(std::string_view utf8, std::size_t bytes) {
    return repeatedTo(cp1251(utf8), bytes).substr(0, bytes);
}

std::vector<InPlaceCase> cases() {
    const std::string text = cp1251(pangram.substr(0, pangram.find(',')));
    const std::string line255 = filled("длинная строка ", 255);
    const std::string line1000 = filled("перемешивание ", 1000);
    // The CR is the first buffer's last byte and the LF the second's first.
    const std::string beforePair = filled("граница буфера ", TextStream::fileBufferSize - 1);
    const std::string splitPair = beforePair + "\r\n" + cp1251("дальше");
    const std::string splitPairBackup = beforePair + "\r\n" + cp1251("дальше") + "\r\n";
    const std::string name252(252, 'n');
    const std::string crLfText = text + "\r\n" + text + "\r\n";
    return {
        {.label = "CrLfThroughoutIsCopiedAsItIs", .name = "notes.txt", .source = crLfText, .backup = crLfText},
        {.label = "NameWithoutExtension", .name = "notes", .source = text, .backup = text + "\r\n"},
        {.label = "NameEndingInBak", .name = "x.bak", .source = text + "\n", .backup = text + "\r\n"},
        {.label = "LfOnly", .name = "lf.txt", .source = "a\nb\n\nc\n", .backup = "a\r\nb\r\n\r\nc\r\n"},
        {.label = "CrOnly", .name = "cr.txt", .source = "a\rb\r\rc\r", .backup = "a\r\nb\r\n\r\nc\r\n"},
        {.label = "LfCrPairs", .name = "lfcr.txt", .source = "a\n\rb\n\r", .backup = "a\r\n\r\nb\r\n\r\n"},
        {.label = "MixedLineEnds",
         .name = "mixed.txt",
         .source = text + "\r\n" + text + "\n" + text + "\r" + text,
         .backup = text + "\r\n" + text + "\r\n" + text + "\r\n" + text + "\r\n"},
        {.label = "NoFinalLineEnd", .name = "last.txt", .source = text, .backup = text + "\r\n"},
        {.label = "EmptyFile", .name = "empty.txt", .source = "", .backup = ""},
        {.label = "TwoLineFeedsOnly", .name = "twolf.txt", .source = "\n\n", .backup = "\r\n\r\n"},
        {.label = "Line255Bytes",
         .name = "l255.txt",
         .source = line255 + "\n" + text,
         .backup = line255 + "\r\n" + text + "\r\n"},
        {.label = "Line1000Bytes",
         .name = "l1000.txt",
         .source = line1000 + "\n" + text + "\n",
         .backup = line1000 + "\r\n" + text + "\r\n"},
        {.label = "CrLfSplitByBufferBoundary", .name = "split.txt", .source = splitPair, .backup = splitPairBackup},
        {.label = "Byte26InsideLine",
         .name = "eof1.txt",
         .source = text + "\x1a" + text + "\n" + text,
         .backup = text + "\x1a" + text + "\r\n" + text + "\r\n"},
        {.label = "Byte26StartsLine",
         .name = "eof2.txt",
         .source = text + "\n\x1a" + text + "\n",
         .backup = text + "\r\n\x1a" + text + "\r\n"},
        {.label = "Byte26First",
         .name = "eof3.txt",
         .source = "\x1a" + text + "\r\n",
         .backup = "\x1a" + text + "\r\n"},
        {.label = "MissingSourceCreatesNoBackup", .name = "missing.txt", .expect = Expect::sourceMissing},
        {.label = "MissingSourceKeepsOlderBackup",
         .name = "gone.txt",
         .oldBackup = "older backup",
         .expect = Expect::sourceMissing,
         .backup = "older backup"},
        {.label = "BackupIsDirectory",
         .name = "dir.txt",
         .source = text,
         .backupIsDirectory = true,
         .expect = Expect::backupUnwritable},
        {.label = "BackupNameTooLongForFileSystem",
         .name = name252,
         .source = text,
         .expect = Expect::backupUnwritable},
        {.label = "OlderLongerBackupReplacedWhole",
         .name = "old.txt",
         .source = "a\n",
         .oldBackup = std::string(1000, 'z'),
         .backup = "a\r\n"},
        {.label = "NameInsideDirectory", .name = "sub/notes.txt", .source = text + "\n", .backup = text + "\r\n"},
        // The backup is made, and the file left as it is: it still holds the text.
        {.label = "ReadOnlyFile",
         .name = "ro.txt",
         .source = text + "\r\n",
         .expect = Expect::fileUnwritable,
         .backup = text + "\r\n",
         .readOnly = true},
    };
}

void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.label; }

class InPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlace, KeepsTheTextInTheFileOrTheBackup) {
    const InPlaceCase& c = GetParam();
    ScratchDir dir;
    fs::create_directories(dir.path() / "sub");
    const std::string source = dir.file(c.name);
    const std::string backup = source + ".bak";
    if (c.source) writeFile(source, *c.source);
    if (c.oldBackup) writeFile(backup, *c.oldBackup);
    if (c.backupIsDirectory) fs::create_directory(backup);
    if (c.readOnly) {
        fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
        if (opensForWriting(source)) GTEST_SKIP() << "read-only files are writable here (Wine run by root)";
#else
        fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
        handToUnprivilegedUser(dir.path());
#endif
    }

    const RunResult run = runProgram({c.name}, {.workingDirectory = dir.path().string(), .unprivileged = c.readOnly});

    switch (c.expect) {
    case Expect::encoded:
        EXPECT_EQ(run.output, inPlaceSuccess(c.name));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(readFile(backup), c.backup);
        EXPECT_TRUE(isEncodingOf(readFile(source), c.backup));
        break;
    case Expect::sourceMissing:
        EXPECT_EQ(run.output, bannerLines + sourceOpenFailure(c.name));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_FALSE(fs::exists(source));
        if (c.oldBackup)
            EXPECT_EQ(readFile(backup), *c.oldBackup);
        else
            EXPECT_FALSE(fs::exists(backup));
        break;
    case Expect::backupUnwritable:
        EXPECT_EQ(run.output, bannerLines + destinationOpenFailure(c.name + ".bak"));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(source), *c.source);
        break;
    case Expect::fileUnwritable:
        EXPECT_EQ(run.output, bannerLines + destinationOpenFailure(c.name));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(source), *c.source);
        EXPECT_EQ(readFile(backup), c.backup);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InPlace, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.label); });

class InPlaceRuns : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string source = dir.file("notes.txt");
    std::string backup = source + ".bak";
    std::string text = cp1251("Перемешивание букв внутри длинных слов\r\n");

    RunResult run() { return runProgram({"notes.txt"}, {.workingDirectory = dir.path().string()}); }
};

TEST_F(InPlaceRuns, SecondRunBacksUpTheFirstRunsResult) {
    writeFile(source, text);
    ASSERT_EQ(run().exitStatus, 0);
    const std::string afterFirst = readFile(source);
    ASSERT_EQ(run().exitStatus, 0);
    EXPECT_EQ(readFile(backup), afterFirst);
    EXPECT_TRUE(isEncodingOf(readFile(source), afterFirst));
}

// The one empty name: standard input kept in ".bak" of the current folder,
// its encoding on standard output between the messages.
TEST_F(InPlaceRuns, EmptyNameKeepsStandardInputAndWritesStandardOutput) {
    writeFile(source, text);

    const RunResult result = runProgram({""}, {.workingDirectory = dir.path().string(), .standardInput = source});

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(dir.file(".bak")), text);
    EXPECT_EQ(readFile(source), text);
    EXPECT_TRUE(carriesScrambledText(result.output, ".bak", text));
}

TEST_F(InPlaceRuns, BackupGrantsNoMoreAccessThanTheSource) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows a new backup takes the access its folder passes on, as the source did";
#endif
    writeFile(source, text);
    ::chmod(source.c_str(), 0600);
    const mode_t oldMask = ::umask(0);
    ASSERT_EQ(run().exitStatus, 0);
    EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // An existing, more open backup is narrowed to the source's access.
    ::chmod(backup.c_str(), 0666);
    ::chmod(source.c_str(), 0640);
    ASSERT_EQ(run().exitStatus, 0);
    ::umask(oldMask);
    EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A backup name that leads to a file already, through a link or as another
// name of it, is refused before either file changes: the backup would land
// in that file.
TEST_F(InPlaceRuns, BackupNameThatIsALinkIsRefused) {
    struct Case {
        const char* label;
        bool symbolic;
        const char* target;
    };
    const std::string other = dir.file("other.txt");
    for (const Case& c :
         {Case{"symbolic link to the file", true, "notes.txt"}, Case{"hard link to the file", false, "notes.txt"},
          Case{"symbolic link to another file", true, "other.txt"},
          Case{"hard link to another file", false, "other.txt"},
          Case{"symbolic link to no file", true, "missing.txt"}}) {
        SCOPED_TRACE(c.label);
#ifdef _WIN32
        if (c.symbolic) continue;  // programs on Windows make no symbolic links
#endif
        writeFile(source, text);
        writeFile(other, "other text");
        fs::remove(backup);
        if (c.symbolic)
            fs::create_symlink(c.target, backup);
        else
            fs::create_hard_link(dir.file(c.target), backup);

        const RunResult result = run();

        EXPECT_EQ(result.output, bannerLines + destinationOpenFailure("notes.txt.bak"));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(readFile(source), text);
        EXPECT_EQ(readFile(other), "other text");
        EXPECT_FALSE(fs::exists(dir.path() / "missing.txt"));
    }
}

#ifndef _WIN32
// An existing backup of another user's is theirs to read: the copy goes only
// into a backup of the runner's or of the file's owner.
TEST_F(InPlaceRuns, BackupOfAnotherUserIsRefused) {
    if (!runsAsRoot()) GTEST_SKIP() << "only root can give files to other users";
    struct Case {
        const char* label;
        uid_t fileOwner;
        uid_t backupOwner;
        gid_t backupGroup;
        bool unprivileged;  // run by the file's owner, nobody
        bool refused;
    };
    // User 1 is neither root nor nobody; the file's group is nobody's.
    for (const Case& c :
         {Case{"root's run, nobody's backup", 0, unprivilegedId, unprivilegedId, false, true},
          Case{"nobody's run, root's backup", unprivilegedId, 0, 0, true, true},
          Case{"root's run, another user's backup in the file's group", unprivilegedId, 1, unprivilegedId, false, true},
          Case{"root's run, the file owner's backup", unprivilegedId, unprivilegedId, unprivilegedId, false, false}}) {
        SCOPED_TRACE(c.label);
        ScratchDir scratch;
        fs::permissions(scratch.path(), fs::perms::others_all, fs::perm_options::add);
        const std::string file = scratch.file("notes.txt");
        writeFile(file, text);
        writeFile(file + ".bak", "older");
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chown((file + ".bak").c_str(), c.backupOwner, c.backupGroup), 0);
        ASSERT_EQ(::chmod((file + ".bak").c_str(), 0666), 0);

        const RunResult result =
            runProgram({"notes.txt"}, {.workingDirectory = scratch.path().string(), .unprivileged = c.unprivileged});

        struct stat info {};
        ASSERT_EQ(::stat((file + ".bak").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.backupOwner);
        if (c.refused) {
            EXPECT_EQ(result.output, bannerLines + destinationOpenFailure("notes.txt.bak"));
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(readFile(file), text);
            EXPECT_EQ(readFile(file + ".bak"), "older");
        } else {
            EXPECT_EQ(result.output, inPlaceSuccess("notes.txt"));
            EXPECT_EQ(readFile(file + ".bak"), text);
        }
    }
}
#endif

// ---------------------------------------------------------------------------
// The run holds the file and its backup from the first read to the last
// write, and opens neither again by name. Another program acts at each step
// after the backup is made: a careful writer is kept out and the run goes
// on; a program that puts another file under the name gets its file left
// alone, and the run names the backup instead of claiming success.

const std::string original = cp1251("Перемешивание букв внутри длинных слов\r\n");
const std::string newer = cp1251("Новая версия текста\r\n");
const std::string secret = cp1251("Чужая тайна\r\n");
const std::string added = "ADDED\r\n";

// The steps: the backup being synced, the backup synced (the first
// rewind), the file about to be emptied by its first write-out (the backup
// was emptied first), and the file's name checked right before the close.
struct Step {
    const char* at;
    bool beforeEmptying;
};
const Step steps[] = {{"sync:1", true}, {"rewind:1", true}, {"empty:2", false}, {"check:2", false}};

enum class Outcome {
    encoded,
    backupNamed,  // the file's name leads elsewhere: the backup holds the text
    backupLost,   // the backup's name leads elsewhere: the file keeps or gets back the text
};

struct StepCase {
    const char* label;
    std::string action;
    std::string on = "notes.txt";  // the file acted on
    std::string with;              // bytes written, a link's target, the file moved over it, a new name
    Outcome outcome;
    bool done = true;       // whether the step goes ahead, or the run keeps it out
    std::string file;       // what notes.txt then holds, when it is no encoding of the text
    std::string elsewhere;  // a file that must then hold the encoding, when not notes.txt
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.label; }

std::vector<StepCase> stepCases() {
    std::vector<StepCase> cases = {
        {.label = "CarefulWriterAppends",
         .action = "append",
         .with = added,
         .outcome = Outcome::encoded,
         .done = false},
        {.label = "CarefulWriterRewritesKeepingTheTime",
         .action = "rewrite",
         .with = std::string(original.size(), 'R'),
         .outcome = Outcome::encoded,
         .done = false},
        {.label = "EditorSavesByRename",
         .action = "replace",
         .with = "new.txt",
         .outcome = Outcome::backupNamed,
         .file = newer},
        {.label = "FileMovedAway",
         .action = "move",
         .with = "moved.txt",
         .outcome = Outcome::backupNamed,
         .elsewhere = "moved.txt"},
        {.label = "BackupReplaced",
         .action = "replace",
         .on = "notes.txt.bak",
         .with = "new.txt",
         .outcome = Outcome::backupLost},
        {.label = "BackupMovedAway",
         .action = "move",
         .on = "notes.txt.bak",
         .with = "moved.bak",
         .outcome = Outcome::backupLost,
         .elsewhere = "moved.bak"},
    };
#ifndef _WIN32
    cases.push_back({.label = "NameLinkedToAnotherFile",
                     .action = "link",
                     .with = "secret.txt",
                     .outcome = Outcome::backupNamed,
                     .file = secret});
    cases.push_back({.label = "NameMadeAFifo", .action = "fifo", .outcome = Outcome::backupNamed});
#endif
    return cases;
}

// Whether the trace tells of the other program's step, with that outcome.
bool tookStep(const std::string& trace, const std::string& outcome) {
    for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(trace)))
        if (line.operation == "act" && line.subject == outcome) return true;
    return false;
}

class OtherProgramMeanwhile : public ::testing::TestWithParam<StepCase> {};

TEST_P(OtherProgramMeanwhile, KeepsTheTextAndClaimsNoFalseSuccess) {
    const StepCase& c = GetParam();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        ScratchDir dir;
        writeFile(dir.file("notes.txt"), original);
        writeFile(dir.file("new.txt"), newer);
        writeFile(dir.file("secret.txt"), secret);
        const std::string trace = dir.file("trace");

        const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(),
                                                         .trace = trace,
                                                         .act = std::string(step.at) + ":" + c.action,
                                                         .actPath = c.on,
                                                         .actWith = c.with});

        const bool done = tookStep(trace, c.action + " done");
        EXPECT_TRUE(done || tookStep(trace, c.action + " refused")) << "the step was not taken";
#ifdef _WIN32
        // Windows renames no file that another program holds, nor over one.
        const bool keptOut = !done;
#else
        EXPECT_EQ(done, c.done);
        const bool keptOut = !c.done;
#endif
        const bool onBackup = c.on == "notes.txt.bak";
        if (keptOut || c.outcome == Outcome::encoded) {
            EXPECT_EQ(run.output, inPlaceSuccess("notes.txt"));
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_TRUE(isEncodingOf(readFile(dir.file("notes.txt")), original));
        } else if (c.outcome == Outcome::backupNamed) {
            EXPECT_EQ(run.output, bannerLines + loadedLine("notes.txt.bak") + writeFailure("notes.txt") +
                                      keptBackupLine("notes.txt.bak") + closingLines);
            EXPECT_EQ(run.exitStatus, 1);
        } else if (step.beforeEmptying) {
            // Caught before the file was touched.
            EXPECT_EQ(run.output, bannerLines + destinationOpenFailure("notes.txt.bak"));
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(readFile(dir.file("notes.txt")), original);
        } else {
            // The held backup was the only whole copy: it went back into the file.
            EXPECT_EQ(run.output,
                      bannerLines + loadedLine("notes.txt.bak") + writeFailure("notes.txt.bak") + closingLines);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(readFile(dir.file("notes.txt")), original);
        }
        if (!onBackup || !done) {
            EXPECT_EQ(readFile(dir.file("notes.txt.bak")), original);
        } else if (c.action == "replace") {
            EXPECT_EQ(readFile(dir.file("notes.txt.bak")), newer);
        }
        if (done && !c.file.empty()) {
            EXPECT_EQ(readFile(dir.file("notes.txt")), c.file);
        }
        if (done && !c.elsewhere.empty()) {
            const std::string moved = readFile(dir.file(c.elsewhere));
            EXPECT_TRUE(onBackup ? moved == original : static_cast<bool>(isEncodingOf(moved, original)));
        }
#ifndef _WIN32
        if (c.action == "fifo") {
            struct stat info {};
            EXPECT_EQ(::lstat(dir.file("notes.txt").c_str(), &info), 0);
            EXPECT_TRUE(S_ISFIFO(info.st_mode));
        }
#endif
        EXPECT_EQ(readFile(dir.file("secret.txt")), secret);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherProgramMeanwhile, ::testing::ValuesIn(stepCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The backup is the run's while it is written and synced: a careful writer
// keeps off it, and the run goes on.
TEST(OtherProgramMeanwhile, BackupIsHeldWhileItIsSynced) {
    ScratchDir dir;
    writeFile(dir.file("notes.txt"), original);
    const std::string trace = dir.file("trace");

    const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(),
                                                     .trace = trace,
                                                     .act = "sync:1:append",
                                                     .actPath = "notes.txt.bak",
                                                     .actWith = added});

    EXPECT_TRUE(tookStep(trace, "append refused"));
    EXPECT_EQ(run.output, inPlaceSuccess("notes.txt"));
    EXPECT_EQ(readFile(dir.file("notes.txt.bak")), original);
    EXPECT_TRUE(isEncodingOf(readFile(dir.file("notes.txt")), original));
}

// The two-file mode checks its destination's name the same way.
TEST(OtherProgramMeanwhile, TwoFileDestinationRenamedAwayIsNoSuccess) {
    ScratchDir dir;
    writeFile(dir.file("source.txt"), original);
    writeFile(dir.file("dest.txt"), "older");

    const RunResult run = runProgram({"source.txt", "dest.txt"}, {.workingDirectory = dir.path().string(),
                                                                  .trace = dir.file("trace"),
                                                                  .act = "check:1:move",
                                                                  .actPath = "dest.txt",
                                                                  .actWith = "moved.txt"});

#ifdef _WIN32
    if (tookStep(dir.file("trace"), "move refused")) {
        EXPECT_EQ(run.output, successOutput("source.txt", "dest.txt")) << "Windows kept the held file in place";
        return;
    }
#endif
    EXPECT_EQ(run.output, bannerLines + loadedLine("source.txt") + writeFailure("dest.txt") + closingLines);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(fs::exists(dir.file("dest.txt")));
    EXPECT_TRUE(isEncodingOf(readFile(dir.file("moved.txt")), original));
}

#ifndef _WIN32
// Without /proc, as in a private mount namespace or a minimal container, the
// run needs nothing that it gave: a plain run, a FIFO put under the name
// and an editor's save come out as they do with it.
TEST(OtherProgramMeanwhile, WithoutProcTheRunIsTheSame) {
    if (!runsAsRoot()) GTEST_SKIP() << "only root may make a mount namespace without /proc";
    constexpr int noNamespace = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports by its exit status: 0 when every run went right.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0 || fs::exists("/proc/self"))
            ::_exit(noNamespace);
        bool right = true;
        const auto expect = [&](bool holds, const char* what) {
            if (!holds) std::fprintf(stderr, "without /proc: %s\n", what);
            right = right && holds;
        };
        {
            ScratchDir dir;
            writeFile(dir.file("notes.txt"), original);
            const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string()});
            expect(run.output == inPlaceSuccess("notes.txt") && run.exitStatus == 0, "a plain run failed");
            expect(isEncodingOf(readFile(dir.file("notes.txt")), original), "the file is no encoding");
        }
        for (const char* act : {"empty:2:fifo", "check:1:replace"}) {
            ScratchDir dir;
            writeFile(dir.file("notes.txt"), original);
            writeFile(dir.file("new.txt"), newer);
            const RunResult run = runProgram(
                {"notes.txt"},
                {.workingDirectory = dir.path().string(), .act = act, .actPath = "notes.txt", .actWith = "new.txt"});
            expect(run.output == bannerLines + loadedLine("notes.txt.bak") + writeFailure("notes.txt") +
                                     keptBackupLine("notes.txt.bak") + closingLines,
                   act);
            expect(readFile(dir.file("notes.txt.bak")) == original, "the backup changed");
        }
        ::_exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == noNamespace) GTEST_SKIP() << "no mount namespace of its own can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the lines above";
}
#endif

// A console that fails as the encoder announces itself stops the run before
// the file it writes is emptied, in either mode.
TEST(OtherProgramMeanwhile, DeadConsoleAtTheLoadingLineLeavesTheFileWhole) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string written;  // the file that is to be written
    };
    for (const Case& c :
         {Case{"in place", {"notes.txt"}, "notes.txt"}, Case{"two files", {"source.txt", "notes.txt"}, "notes.txt"}}) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        writeFile(dir.file("notes.txt"), original);
        writeFile(dir.file("source.txt"), newer);
        const std::string trace = dir.file("trace");
        ASSERT_EQ(runProgram(c.arguments, {.workingDirectory = dir.path().string(), .trace = trace}).exitStatus, 0);
        writeFile(dir.file("notes.txt"), original);
        // The third console line is the loading line.
        int writes = 0, consoleLines = 0, loading = -1;
        for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(trace))) {
            if (line.operation != "write") continue;
            ++writes;
            if (line.subject == test_platform::standardOutputName && ++consoleLines == 3) loading = writes;
        }
        ASSERT_GT(loading, 0);

        const RunResult run = runProgram(c.arguments, {.workingDirectory = dir.path().string(),
                                                       .fault = "write:" + std::to_string(loading) + ":101"});

        EXPECT_EQ(run.exitStatus, 101);
        EXPECT_EQ(readFile(dir.file(c.written)), original);
    }
}

#ifndef _WIN32
// A folder that may be written and searched but not read cannot be opened
// to sync its entries; the run does what it can for it and goes on.
TEST_F(InPlaceRuns, FolderThatCannotBeReadStillGetsTheFileEncoded) {
    fs::create_directory(dir.path() / "sub");
    writeFile(dir.file("sub/notes.txt"), text);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    handToUnprivilegedUser(dir.path() / "sub");
    handToUnprivilegedUser(dir.path() / "sub/notes.txt");
    ::chmod(dir.file("sub").c_str(), 0333);

    const RunResult result = runProgram({"notes.txt"}, {.workingDirectory = dir.file("sub"), .unprivileged = true});

    ::chmod(dir.file("sub").c_str(), 0755);
    EXPECT_EQ(result.output, inPlaceSuccess("notes.txt"));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(dir.file("sub/notes.txt.bak")), text);
    EXPECT_TRUE(isEncodingOf(readFile(dir.file("sub/notes.txt")), text));
}

// A folder with the set-group-ID bit passes its group on to new files. The
// backup must not let that group read a text that the file kept from it:
// it takes the file's group, or, where its owner may not give it that
// group, no group access at all.
TEST_F(InPlaceRuns, BackupInASetGroupFolderGivesNoGroupMoreAccess) {
    if (!runsAsRoot()) GTEST_SKIP() << "only root can give files the groups this needs";
    constexpr gid_t folderGroup = 50;
    struct Case {
        const char* label;
        bool unprivileged;
        gid_t fileGroup;
        gid_t backupGroup;
        mode_t backupMode;
    };
    // Root may give the backup any group; nobody is no member of group 0.
    for (const Case& c : {Case{"root", false, unprivilegedId, unprivilegedId, 0640},
                          Case{"unprivileged", true, 0, folderGroup, 0600}}) {
        SCOPED_TRACE(c.label);
        ScratchDir scratch;
        const fs::path folder = scratch.path() / "shared";
        fs::create_directory(folder);
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);
        const std::string file = (folder / "notes.txt").string();
        writeFile(file, text);
        ASSERT_EQ(::chown(folder.c_str(), c.unprivileged ? unprivilegedId : 0, folderGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
        ASSERT_EQ(::chown(file.c_str(), c.unprivileged ? unprivilegedId : 0, c.fileGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

        const RunResult result =
            runProgram({"notes.txt"}, {.workingDirectory = folder.string(), .unprivileged = c.unprivileged});

        EXPECT_EQ(result.output, inPlaceSuccess("notes.txt"));
        EXPECT_EQ(result.exitStatus, 0);
        struct stat info {};
        ASSERT_EQ(::stat((file + ".bak").c_str(), &info), 0);
        EXPECT_EQ(info.st_gid, c.backupGroup);
        EXPECT_EQ(info.st_mode & 07777, c.backupMode);
        EXPECT_EQ(readFile(file + ".bak"), text);
    }
}
#endif

#ifdef _WIN32
// "NUL.bak" is the null device, not a file: a backup written there would be
// lost while the source is emptied.
TEST_F(InPlaceRuns, BackupOnADeviceIsRefused) {
    const RunResult result = runProgram({"NUL"}, {.workingDirectory = dir.path().string()});
    EXPECT_EQ(result.output, bannerLines + destinationOpenFailure("NUL.bak"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
#endif

// ---------------------------------------------------------------------------
// The in-place mode and what it leaves behind when it cannot finish.

// The number of the first write to the file itself in an in-place run.
int firstWriteToFile(const std::string& tracePath, const std::string& name) {
    int writes = 0;
    for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(tracePath))) {
        if (line.operation != "write") continue;
        ++writes;
        if (line.subject == name) return writes;
    }
    return -1;
}

// Also when the file's close then fails as well: a second failure does not
// take the note away.
TEST(InPlaceFailure, WriteFailureNamesTheBackupThatHoldsTheText) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{5000}})
        for (const char* thenClose : {"", ",close:1:162"}) {
            SCOPED_TRACE(std::to_string(size) + thenClose);
            ScratchDir dir;
            const std::string input = repeatedTo(original, size);
            writeFile(dir.file("notes.txt"), input);
            runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(), .trace = dir.file("trace")});
            writeFile(dir.file("notes.txt"), input);
            const int write = firstWriteToFile(dir.file("trace"), "notes.txt");
            ASSERT_GT(write, 0);

            const RunResult run =
                runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(),
                                           .fault = "write:" + std::to_string(write) + ":112" + thenClose});

            EXPECT_EQ(run.output, bannerLines + loadedLine("notes.txt.bak") + writeFailure("notes.txt") +
                                      keptBackupLine("notes.txt.bak") + closingLines);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(readFile(dir.file("notes.txt.bak")), input);
        }
}

// The calls that turn the two files around, empty the file and check the
// names, failed in turn: the text is whole in the file or the backup, and
// the run says which. The checks are the backup's before the file is
// emptied, the file's, and the backup's again before the success line.
TEST(InPlaceFailure, TurningEmptyingAndCheckingMayFail) {
    struct Case {
        const char* fault;
        std::string output;  // after the banner
        int exitStatus;
        bool fileWhole;  // the file still holds the text; otherwise its encoding
    };
    const std::string named =
        loadedLine("notes.txt.bak") + writeFailure("notes.txt") + keptBackupLine("notes.txt.bak") + closingLines;
    const std::string putBack = loadedLine("notes.txt.bak") + writeFailure("notes.txt.bak") + closingLines;
    for (const Case& c :
         {Case{"empty:1:112", fatalReportStart(101), 101, true}, Case{"rewind:1:5", fatalReportStart(5), 5, true},
          Case{"check:1:5", destinationOpenFailure("notes.txt.bak"), 1, true},
          Case{"rewind:2:5", destinationOpenFailure("notes.txt"), 1, true}, Case{"empty:2:112", named, 1, true},
          Case{"check:2:5", named, 1, false}, Case{"check:3:5", putBack, 1, true},
          Case{"check:2:5,check:3:5", putBack, 1, true}, Case{"close:1:162", named, 1, false}}) {
        SCOPED_TRACE(c.fault);
        ScratchDir dir;
        writeFile(dir.file("notes.txt"), original);

        const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(), .fault = c.fault});

        EXPECT_EQ(run.output.substr(0, bannerLines.size() + c.output.size()), bannerLines + c.output);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        if (c.fileWhole)
            EXPECT_EQ(readFile(dir.file("notes.txt")), original);
        else
            EXPECT_TRUE(isEncodingOf(readFile(dir.file("notes.txt")), original));
        if (c.exitStatus == 1) {
            EXPECT_EQ(readFile(dir.file("notes.txt.bak")), original);
        }
    }
}

// The file moved away and the backup's name taken: the text goes back into
// the file that the run holds, under its new name, and nothing claims
// success or names the backup.
TEST(InPlaceFailure, TextGoesBackIntoTheFileWhereverItNowIs) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows moves no file that a run holds";
#endif
    ScratchDir dir;
    writeFile(dir.file("notes.txt"), original);

    const RunResult run = runProgram({"notes.txt"}, {.workingDirectory = dir.path().string(),
                                                     .fault = "check:3:5",
                                                     .act = "check:2:move",
                                                     .actPath = "notes.txt",
                                                     .actWith = "moved.txt"});

    EXPECT_EQ(run.output, bannerLines + loadedLine("notes.txt.bak") + writeFailure("notes.txt.bak") + closingLines);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(fs::exists(dir.file("notes.txt")));
    EXPECT_EQ(readFile(dir.file("moved.txt")), original);
}

// The backup, with its folder's entry, reaches the disk, and only then is
// the file emptied; each file is opened once.
TEST(InPlaceFailure, BackupFolderIsSyncedBeforeTheFileIsEmptied) {
    ScratchDir dir;
    fs::create_directory(dir.path() / "sub");
    writeFile(dir.file("sub/notes.txt"), original);

    const RunResult run =
        runProgram({"sub/notes.txt"}, {.workingDirectory = dir.path().string(), .trace = dir.file("trace")});
    ASSERT_EQ(run.exitStatus, 0);
    std::vector<std::string> calls;
    for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(dir.file("trace"))))
        if (line.operation != "read" && line.operation != "write" && line.operation != "new")
            calls.push_back(line.operation + " " + line.subject);
    const std::vector<std::string> expected = {
        "open-update sub/notes.txt", "open-copy sub/notes.txt.bak", "empty sub/notes.txt.bak",
        "sync sub/notes.txt.bak",    "rewind sub/notes.txt.bak",    "check sub/notes.txt.bak",
        "rewind sub/notes.txt",      "empty sub/notes.txt",         "check sub/notes.txt",
        "check sub/notes.txt.bak",   "close sub/notes.txt",         "close sub/notes.txt.bak"};
    EXPECT_EQ(calls, expected);

    // A backup that cannot be synced stops the run before the file is touched.
    writeFile(dir.file("sub/notes.txt"), original);
    const RunResult failed =
        runProgram({"sub/notes.txt"}, {.workingDirectory = dir.path().string(), .fault = "sync:1:5"});
    EXPECT_EQ(failed.exitStatus, 5);
    EXPECT_EQ(failed.output.find(bannerLines + fatalReportStart(5)), 0u);
    EXPECT_EQ(readFile(dir.file("sub/notes.txt")), original);
}

// A backup name that leads, through a link, to a file whose emptying would
// fail (a sealed memory file that cannot shrink) is refused before anything
// changes: the file's access bits and bytes are as they were.
TEST(InPlaceFailure, RefusedBackupKeepsItsAccessBits) {
#ifdef _WIN32
    GTEST_SKIP() << "no mode bits and no sealed memory files on Windows";
#else
    ScratchDir dir;
    writeFile(dir.file("notes.txt"), original);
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
    EXPECT_EQ(readFile(dir.file("notes.txt")), original);
#endif
}

}  // namespace
