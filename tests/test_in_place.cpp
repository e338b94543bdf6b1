// The one-name mode: a backup copy with CR LF line ends, then the copy
// encoded back into the file; whatever happens, no text is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "expected_output.h"
#include "sample_texts.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string inPlaceSuccess(const std::string& name) { return test_support::successOutput(name + ".bak", name); }

// Whether `encoded` is the encoding of `backup`: scrambled up to the first
// byte 26, and unchanged from there on.
::testing::AssertionResult isEncodingOf(const std::string& encoded, const std::string& backup) {
    const std::size_t textEnd = std::min(backup.find('\x1a'), backup.size());
    if (encoded.size() != backup.size())
        return ::testing::AssertionFailure() << "length " << encoded.size() << " instead of " << backup.size();
    if (encoded.compare(textEnd, std::string::npos, backup, textEnd) != 0)
        return ::testing::AssertionFailure() << "text after byte 26 changed";
    return scrambles(std::string_view(encoded).substr(0, textEnd), std::string_view(backup).substr(0, textEnd));
}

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
    // The CR is the file's 256th byte and the LF its 257th.
    const std::string splitPair = filled("граница буфера ", 255) + "\r\n" + cp1251("дальше");
    const std::string splitPairBackup = filled("граница буфера ", 255) + "\r\n" + cp1251("дальше") + "\r\n";
    const std::string name252(252, 'n');
    return {
        {"CrLfThroughoutIsCopiedAsItIs",
         "notes.txt",
         text + "\r\n" + text + "\r\n",
         {},
         false,
         Expect::encoded,
         text + "\r\n" + text + "\r\n"},
        {"NameWithoutExtension", "notes", text, {}, false, Expect::encoded, text + "\r\n"},
        {"NameEndingInBak", "x.bak", text + "\n", {}, false, Expect::encoded, text + "\r\n"},
        {"LfOnly", "lf.txt", "a\nb\n\nc\n", {}, false, Expect::encoded, "a\r\nb\r\n\r\nc\r\n"},
        {"CrOnly", "cr.txt", "a\rb\r\rc\r", {}, false, Expect::encoded, "a\r\nb\r\n\r\nc\r\n"},
        {"LfCrPairs", "lfcr.txt", "a\n\rb\n\r", {}, false, Expect::encoded, "a\r\n\r\nb\r\n\r\n"},
        {"MixedLineEnds",
         "mixed.txt",
         text + "\r\n" + text + "\n" + text + "\r" + text,
         {},
         false,
         Expect::encoded,
         text + "\r\n" + text + "\r\n" + text + "\r\n" + text + "\r\n"},
        {"NoFinalLineEnd", "last.txt", text, {}, false, Expect::encoded, text + "\r\n"},
        {"EmptyFile", "empty.txt", "", {}, false, Expect::encoded, ""},
        {"TwoLineFeedsOnly", "twolf.txt", "\n\n", {}, false, Expect::encoded, "\r\n\r\n"},
        {"Line255Bytes",
         "l255.txt",
         line255 + "\n" + text,
         {},
         false,
         Expect::encoded,
         line255 + "\r\n" + text + "\r\n"},
        {"Line1000Bytes",
         "l1000.txt",
         line1000 + "\n" + text + "\n",
         {},
         false,
         Expect::encoded,
         line1000 + "\r\n" + text + "\r\n"},
        {"CrLfSplitByBufferBoundary", "split.txt", splitPair, {}, false, Expect::encoded, splitPairBackup},
        {"Byte26InsideLine",
         "eof1.txt",
         text + "\x1a" + text + "\n" + text,
         {},
         false,
         Expect::encoded,
         text + "\x1a" + text + "\r\n" + text + "\r\n"},
        {"Byte26StartsLine",
         "eof2.txt",
         text + "\n\x1a" + text + "\n",
         {},
         false,
         Expect::encoded,
         text + "\r\n\x1a" + text + "\r\n"},
        {"Byte26First", "eof3.txt", "\x1a" + text + "\r\n", {}, false, Expect::encoded, "\x1a" + text + "\r\n"},
        {"MissingSourceCreatesNoBackup", "missing.txt", std::nullopt, {}, false, Expect::sourceMissing, ""},
        {"MissingSourceKeepsOlderBackup", "gone.txt", std::nullopt, "older backup", false, Expect::sourceMissing,
         "older backup"},
        {"BackupIsDirectory", "dir.txt", text, {}, true, Expect::backupUnwritable, ""},
        {"BackupNameTooLongForFileSystem", name252, text, {}, false, Expect::backupUnwritable, ""},
        {"OlderLongerBackupReplacedWhole", "old.txt", "a\n", std::string(1000, 'z'), false, Expect::encoded, "a\r\n"},
        {"NameInsideDirectory", "sub/notes.txt", text + "\n", {}, false, Expect::encoded, text + "\r\n"},
        // Refused before a byte of it changes: the file still holds the text.
        {"ReadOnlyFile", "ro.txt", text + "\r\n", {}, false, Expect::fileUnwritable, text + "\r\n", true},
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

TEST_F(InPlaceRuns, BackupNameThatReachesTheSourceIsRefused) {
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
#ifdef _WIN32
        if (symbolic) continue;  // programs on Windows make no symbolic links
#endif
        writeFile(source, text);
        fs::remove(backup);
        if (symbolic)
            fs::create_symlink("notes.txt", backup);
        else
            fs::create_hard_link(source, backup);
        const RunResult result = run();
        EXPECT_EQ(result.output, bannerLines + destinationOpenFailure("notes.txt.bak"));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(readFile(source), text);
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

}  // namespace
