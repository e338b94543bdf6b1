// What Windows (run under Wine) adds to the in-place tests: backup names
// that are Unix symbolic links, which Wine follows where Windows would open
// the link itself; and files on two volumes that Wine cannot tell apart by
// serial.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "expected_output.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string text = cp1251("Перемешивание букв внутри длинных слов\r\nи ещё одна строка\r\n");

// A backup name that is a Unix symbolic link (made before the tests run,
// see tests/CMakeLists.txt), as another user on the machine makes one, leads
// to another file or to none: the run stops before either file changes.
// Hard links are tested with the other in-place runs.
TEST(UnixLinkAsBackupName, IsRefused) {
    const std::string others = "somebody else's text\r\n";
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "link to another file" : "link to no file");
        const std::string folder = std::string(SLOVO_UNIX_LINKS) + (toFile ? "/to-file" : "/to-nothing");
        if (!fs::is_directory(pathOf(folder)))
            GTEST_SKIP() << "no Unix symbolic links at " << folder << ": the tests run without Wine";
        writeFile(folder + "/notes.txt", text);
        if (toFile) writeFile(folder + "/other.txt", others);

        const RunResult result = runProgram({"notes.txt"}, {.workingDirectory = folder});

        EXPECT_EQ(result.output, bannerLines + destinationOpenFailure("notes.txt.bak"));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(readFile(folder + "/notes.txt"), text);
        if (toFile)
            EXPECT_EQ(readFile(folder + "/other.txt"), others);
        else
            EXPECT_FALSE(fs::exists(pathOf(folder + "/other.txt")));
    }
}

// ---------------------------------------------------------------------------
// Two tmpfs mounts (see tests/CMakeLists.txt): Wine gives their files no
// volume serial and numbers them by inode alone, so a file on one can have
// the very number of a file on the other.

struct FileNumber {
    std::uint64_t volume = 0;
    std::uint64_t id[2] = {};
    bool operator==(const FileNumber& other) const {
        return volume == other.volume && id[0] == other.id[0] && id[1] == other.id[1];
    }
};

FileNumber numberOf(const std::string& name) {
    FileNumber number;
    const HANDLE file =
        ::CreateFileW(pathOf(name).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return number;
    FILE_ID_INFO info;
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
        number.volume = info.VolumeSerialNumber;
        ::CopyMemory(number.id, info.FileId.Identifier, sizeof number.id);
    }
    ::CloseHandle(file);
    return number;
}

// The two mounts' folders.
const std::string diskA = SLOVO_TWIN_DISKS "/a";
const std::string diskB = SLOVO_TWIN_DISKS "/b";
const std::string noTwinDisks = std::string("no two tmpfs mounts at ") + SLOVO_TWIN_DISKS +
                                " whose files share numbers: mounting them needs root and a system that allows it";

// Makes the two files empty, and the one whose number is behind anew until
// the two have one number (a tmpfs numbers its files in turn); false if that
// does not happen soon.
bool emptyFilesWithOneNumber(const std::string& first, const std::string& second) {
    std::error_code error;
    fs::create_directories(pathOf(diskA), error);
    fs::create_directories(pathOf(diskB), error);
    writeFile(first, "");
    writeFile(second, "");
    for (int made = 0; made < 200; ++made) {
        if (numberOf(first) == numberOf(second)) return true;
        const std::string& behind = numberOf(first).id[0] < numberOf(second).id[0] ? first : second;
        fs::remove(pathOf(behind));
        writeFile(behind, "");
    }
    return false;
}

TEST(TwoVolumes, FileWithTheNumberOfStandardOutputsFileIsAnother) {
    const std::string output = diskA + "/out.txt";
    const std::string source = diskB + "/same.txt";
    if (!emptyFilesWithOneNumber(output, source)) GTEST_SKIP() << noTwinDisks;
    writeFile(source, text);
    const std::string destination = diskB + "/dest.txt";
    fs::remove(pathOf(destination));

    const RunResult result = runProgram({source, destination}, {.standardOutputFile = output});

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(output), successOutput(source, destination));
    EXPECT_EQ(readFile(source), text);
    EXPECT_TRUE(scrambles(readFile(destination), text));

    // Standard output's own file stays refused.
    writeFile(output, "");
    const RunResult own = runProgram({output, destination}, {.standardOutputFile = output});
    EXPECT_EQ(own.exitStatus, 1);
    EXPECT_EQ(readFile(output), bannerLines + sourceOpenFailure(output));
}

// The same for a destination that exists already: it is another file than
// standard output's, though on another volume with the same number.
TEST(TwoVolumes, ExistingDestinationWithTheNumberOfStandardOutputsFileIsAnother) {
    const std::string output = diskB + "/log.txt";
    const std::string destination = diskA + "/dst.txt";
    if (!emptyFilesWithOneNumber(output, destination)) GTEST_SKIP() << noTwinDisks;
    writeFile(destination, "older text");
    ScratchDir dir;
    const std::string source = dir.file("source.txt");
    writeFile(source, text);

    const RunResult result = runProgram({source, destination}, {.standardOutputFile = output});

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(output), successOutput(source, destination));
    EXPECT_TRUE(scrambles(readFile(destination), text));
}

}  // namespace
