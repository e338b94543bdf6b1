// The built program run as users run it: its console bytes, its exit status
// and the files it leaves behind.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#endif

#include "expected_output.h"
#ifndef _WIN32
#include "mount_namespace.h"
#endif
#include "sample_texts.h"
#include "scramble/random_source.h"
#include "streams/text_stream.h"
#include "test_support.h"
#include "trace_format.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileBuffer = TextStream::fileBufferSize;

// Long words make an unchanged result next to impossible; Ё, ё, Latin letters
// and digits are separators; mixed line ends and no final one.
const std::string sample = cp1251(pangram) + "\r\n" + cp1251(longWords) +
                           cp1251(
                               ": abc-слово, 12345 ёлочка\n"
                               "\r\n"
                               "Последняя строка без конца строки: переобразование");

// A word of 15 letters comes out as it went in once in 12! runs; a long word
// that does points at a word left unshuffled.
testing::AssertionResult longWordsMoved(std::string_view result, std::string_view text) {
    constexpr std::size_t longWord = 15;
    for (std::size_t i = 0; i < result.size();) {
        std::size_t wordEnd = i;
        while (wordEnd < text.size() && isLetter(text[wordEnd])) ++wordEnd;
        if (wordEnd - i >= longWord && wordEnd <= result.size() &&
            result.substr(i, wordEnd - i) == text.substr(i, wordEnd - i))
            return testing::AssertionFailure() << "word of " << wordEnd - i << " letters at " << i << " unchanged";
        i = std::max(wordEnd, i + 1);
    }
    return testing::AssertionSuccess();
}

// What the encoder reads of a text: everything before the first byte 26.
std::string_view readPart(std::string_view text) { return text.substr(0, text.find('\x1A')); }

// The name of `entry` below `root` as the program would be given it, with
// "/" between folders on every system.
std::string nameBelow(const fs::path& root, const fs::path& entry) {
    std::string name = bytesOf(fs::relative(entry, root));
#ifdef _WIN32
    std::replace(name.begin(), name.end(), '\\', '/');
#endif
    return name;
}

// Everything under `root`, so that a run can be shown to have touched nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = nameBelow(root, entry.path());
        if (entry.is_symlink())
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "folder";
        else if (::access(bytesOf(entry.path()).c_str(), R_OK) != 0)
            entries[name] = "unreadable file";
        else
            entries[name] = "file: " + readFile(bytesOf(entry.path()));
    }
    return entries;
}

// The regular files under `root` with their contents.
std::map<std::string, std::string> filesIn(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[nameBelow(root, entry.path())] = readFile(bytesOf(entry.path()));
    return files;
}

// Writes a file at a relative name, making its folders.
void place(const ScratchDir& dir, const std::string& name, std::string_view bytes) {
    const fs::path path = dir.path() / pathOf(name);
    fs::create_directories(path.parent_path());
    writeFile(bytesOf(path), bytes);
}

// A relative name of exactly `length` bytes: folders of 99 bytes, then the file.
std::string longName(std::size_t length, char fill) {
    std::string name;
    while (length - name.size() > 100) name += std::string(99, fill) + '/';
    return name + std::string(length - name.size(), fill);
}

std::vector<std::string> keysOf(const std::map<std::string, std::string>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

// ---------------------------------------------------------------------------
// Successful two-file runs over texts of different kinds.

struct TextCase {
    const char* label;
    std::string text;
    bool destinationExists = false;  // a longer file stands at the destination
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

class TwoFileRun : public testing::TestWithParam<TextCase> {};

TEST_P(TwoFileRun, WritesAScramblingOfTheSource) {
    const TextCase& c = GetParam();
    ScratchDir dir;
    place(dir, "source.txt", c.text);
    if (c.destinationExists) place(dir, "dest.txt", std::string(3000, 'x'));

    const RunResult run = runProgram({"source.txt", "dest.txt"}, {.workingDirectory = dir.path().string()});

    EXPECT_EQ(run.output, successOutput("source.txt", "dest.txt"));
    EXPECT_EQ(run.exitStatus, 0);
    const auto files = filesIn(dir.path());
    ASSERT_EQ(keysOf(files), (std::vector<std::string>{"dest.txt", "source.txt"}));
    EXPECT_EQ(files.at("source.txt"), c.text);
    EXPECT_TRUE(scrambles(files.at("dest.txt"), readPart(c.text)));
    EXPECT_TRUE(longWordsMoved(files.at("dest.txt"), readPart(c.text)));
}

// Emptying and rewriting a file is no reason to change who may use it.
TEST(TwoFileRunOverAFile, KeepsItsAccessBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps a file's access when it is emptied; there are no mode bits to look at";
#endif
    ScratchDir dir;
    place(dir, "source.txt", sample);
    place(dir, "dest.txt", "old");
    ASSERT_EQ(::chmod(dir.file("dest.txt").c_str(), 0751), 0);

    const RunResult run = runProgram({"source.txt", "dest.txt"}, {.workingDirectory = dir.path().string()});

    EXPECT_EQ(run.exitStatus, 0);
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("dest.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_TRUE(scrambles(readFile(dir.file("dest.txt")), sample));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TwoFileRun,
    testing::Values(TextCase{"Sample", sample}, TextCase{"SampleOverALongerFile", sample, true}, TextCase{"Empty", ""},
                    TextCase{"EmptyOverAnExistingFile", "", true}, TextCase{"AllSeparatorBytes", separatorBytes()},
                    // Words and line ends cut by the buffers.
                    TextCase{"ManyBuffers", repeatedTo(sample, 3 * fileBuffer + 100)},
                    TextCase{"WordLongerThan255Letters", cyclingLetters(1000) + " " + cyclingLetters(300)},
                    TextCase{"EndOfTextByteEndsTheInput",
                             cp1251("Первое предложение\r\n") + "\x1A" + cp1251("остаток текста")},
                    TextCase{"EndOfTextByteFirst", "\x1A" + sample},
                    // The last byte of the first read, and the first of the second.
                    TextCase{"EndOfTextByteEndsTheFirstRead",
                             repeatedTo(sample, fileBuffer).substr(0, fileBuffer - 1) + "\x1A" + sample},
                    TextCase{"EndOfTextByteStartsTheSecondRead",
                             repeatedTo(sample, fileBuffer).substr(0, fileBuffer) + "\x1A" + sample},
                    // Every letter is two bytes here and never stands beside another letter byte.
                    TextCase{"Utf8Text", std::string(pangram.substr(0, pangram.find(',')))}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// A file takes whole buffers, a device (a console, the null device) no more
// than the small buffer at a time, however long a piece.
TEST(WriteOuts, FilesTakeWholeBuffersAndDevicesSmallOnes) {
    ScratchDir dir;
    const std::string text = repeatedTo(sample, 3 * fileBuffer) + cyclingLetters(1000);
    place(dir, "source.txt", text);
    for (const std::string& destination : {std::string("dest.txt"), nullDevice}) {
        SCOPED_TRACE(destination);
        const std::string trace = dir.file(destination == nullDevice ? "device.trace" : "file.trace");
        const RunResult run =
            runProgram({"source.txt", destination}, {.workingDirectory = dir.path().string(), .trace = trace});
        EXPECT_EQ(run.exitStatus, 0);
        std::vector<long> writes;
        for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(trace)))
            if (line.operation == "write" && line.subject == destination) writes.push_back(line.size);
        ASSERT_FALSE(writes.empty());
        long total = 0;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            total += writes[i];
            if (destination == nullDevice) {
                EXPECT_LE(writes[i], TextStream::consoleBufferSize);
            } else if (i + 1 < writes.size()) {
                EXPECT_EQ(writes[i], TextStream::fileBufferSize);
            }
        }
        EXPECT_EQ(total, static_cast<long>(text.size()));
    }
}

// ---------------------------------------------------------------------------
// A text long enough for the worker thread to be asked for, with the answer
// to whether there is a processor for it set: the worker runs, and the
// process ends without waiting for it, or every draw is made on the main
// thread. The result is a scrambling either way.

std::uint64_t drawsIn(std::string_view text) {
    std::uint64_t draws = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && isLetter(text[end])) ++end;
        if (end - i > 2) draws += end - i - 2;
        i = end + 1;
    }
    return draws;
}

struct WorkerCase {
    const char* label;
    const char* processors;  // the answer the program gets
    int workers;             // threads that the run adds
};

void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.label; }

class WorkerThread : public testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerThread, RunsWhereThereIsAProcessorForIt) {
    const WorkerCase& c = GetParam();
    // Past the draws before the worker is asked for, by a few batches.
    const std::uint64_t draws = regenerationsBeforeWorker + 4 * ahead_worker::batchWords;
    const std::string text = repeated(sample, draws / drawsIn(sample) + 1);
    ScratchDir dir;
    place(dir, "source.txt", text);

    const RunResult run = runProgram(
        {"source.txt", "dest.txt"},
        {.workingDirectory = dir.path().string(), .trace = dir.file("trace.txt"), .processors = c.processors});

    EXPECT_EQ(run.output, successOutput("source.txt", "dest.txt"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(scrambles(readFile(dir.file("dest.txt")), text));
    std::vector<std::string> asked;
    // Counted on Linux only: when the question is asked and at the end.
    [[maybe_unused]] std::vector<int> threads;
    for (const test_platform::TraceLine& line : test_platform::parseTrace(readFile(dir.file("trace.txt")))) {
        if (line.operation == "processors") asked.push_back(line.subject);
        if (line.operation == "threads") threads.push_back(std::stoi(line.subject));
    }
    EXPECT_EQ(asked, std::vector<std::string>{c.processors}) << "asked once, when the time came";
#ifndef _WIN32
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[1] - threads[0], c.workers);
#endif
}

INSTANTIATE_TEST_SUITE_P(Paths, WorkerThread,
                         testing::Values(WorkerCase{"AnotherProcessor", "1", 1},
                                         WorkerCase{"NoOtherProcessor", "0", 0}),
                         [](const testing::TestParamInfo<WorkerCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Successful runs under names of different kinds; "" is a standard stream.

struct NameCase {
    const char* label;
    std::string source;
    std::string destination;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class NamesInARun : public testing::TestWithParam<NameCase> {};

TEST_P(NamesInARun, AreUsedWholeAndAsGiven) {
    const NameCase& c = GetParam();
    ScratchDir dir;
#ifdef _WIN32
    // Windows takes no longer path through the calls the program uses: the
    // program is refused the whole name, says so, and cuts it to no other.
    if (c.source.size() >= MAX_PATH) {
        const RunResult run = runProgram({c.source, c.destination}, {.workingDirectory = dir.path().string()});
        EXPECT_EQ(run.output, bannerLines + sourceOpenFailure(c.source));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(fs::is_empty(dir.path()));
        return;
    }
#endif
    const std::string sourceFile = c.source.empty() ? "standard-input.txt" : c.source;
    place(dir, sourceFile, sample);
    if (!c.destination.empty()) fs::create_directories((dir.path() / pathOf(c.destination)).parent_path());

    // Only an empty source name reads standard input.
    const RunResult run =
        runProgram({c.source, c.destination}, {.workingDirectory = dir.path().string(),
                                               .standardInput = c.source.empty() ? dir.file(sourceFile) : nullDevice});

    EXPECT_EQ(run.exitStatus, 0);
    const std::string before = bannerLines + loadedLine(c.source);
    const std::string after = successLines(c.destination) + closingLines;
    ASSERT_TRUE(run.output.starts_with(before)) << run.output;
    ASSERT_TRUE(run.output.ends_with(after)) << run.output;
    ASSERT_GE(run.output.size(), before.size() + after.size());
    // Text written to standard output stands between the two messages.
    const std::string between = run.output.substr(before.size(), run.output.size() - before.size() - after.size());

    auto files = filesIn(dir.path());
    EXPECT_EQ(files[sourceFile], sample);
    files.erase(sourceFile);
    if (c.destination.empty()) {
        EXPECT_TRUE(scrambles(between, sample));
        EXPECT_TRUE(longWordsMoved(between, sample));
        EXPECT_TRUE(files.empty()) << "unexpected " << files.begin()->first;
    } else {
        EXPECT_EQ(between, "");
        ASSERT_EQ(keysOf(files), std::vector<std::string>{c.destination});
        EXPECT_TRUE(scrambles(files.at(c.destination), sample));
        EXPECT_TRUE(longWordsMoved(files.at(c.destination), sample));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesInARun,
    testing::Values(NameCase{"StandardInput", "", "dest.txt"}, NameCase{"StandardOutput", "source.txt", ""},
                    NameCase{"StandardInputToStandardOutput", "", ""},
                    NameCase{"LeadingHyphens", "-source.txt", "--dest"}, NameCase{"LoneHyphen", "-", "-o"},
                    NameCase{"QuotesAndSpaces", "it's my text.txt", " o'clock  now"},
                    NameCase{"BytesAbove127", cp1251("исходный текст.txt"), "\x80\x9F\xC0\xFF.txt"},
                    NameCase{"Exactly255Bytes", longName(255, 's'), longName(255, 'd')},
                    NameCase{"256Bytes", longName(256, 's'), longName(256, 'd')},
                    NameCase{"1000Bytes", longName(1000, 's'), longName(1000, 'd')}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// A terminal or the null device (/dev/null, Windows' NUL) is no file to
// keep from being written twice, nor to empty.
TEST(CharacterDevices, MayBeBothSourceAndDestination) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{nullDevice, nullDevice}, std::vector<std::string>{"", nullDevice}}) {
        SCOPED_TRACE(arguments[0]);
        const RunResult run = runProgram(arguments);
        EXPECT_EQ(run.output, successOutput(arguments[0], arguments[1]));
        EXPECT_EQ(run.exitStatus, 0);
    }
}

// A name that is a symbolic link leads to its file, in either mode: the run
// writes that file, the check before the success line follows the link as
// the opening did, and the link stays a link.
TEST(SymbolicLinkName, LeadsToTheFileWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "programs on Windows make no symbolic links";
#else
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string output;
    };
    const std::string text = sampleLines();
    for (const Case& c : {Case{"two files", {"source.txt", "link.txt"}, successOutput("source.txt", "link.txt")},
                          Case{"in place", {"link.txt"}, successOutput("link.txt.bak", "link.txt")}}) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        place(dir, "source.txt", text);
        place(dir, "real/file.txt", c.arguments.size() == 1 ? text : "older");
        fs::create_symlink("real/file.txt", dir.path() / "link.txt");

        const RunResult run = runProgram(c.arguments, {.workingDirectory = dir.path().string()});

        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
        EXPECT_TRUE(isEncodingOf(readFile(dir.file("real/file.txt")), text));
        if (c.arguments.size() == 1) {
            EXPECT_FALSE(fs::is_symlink(dir.path() / "link.txt.bak"));
            EXPECT_EQ(readFile(dir.file("link.txt.bak")), text);
        }
    }
#endif
}

#ifndef _WIN32
// A name that comes to lead, while the run writes, to another volume's file
// with the same inode number leads to another file: no success line.
TEST(SymbolicLinkName, ToTheSameInodeOnAnotherVolumeIsNoSuccess) {
    ScratchDir dir;
    place(dir, "source.txt", sample);
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    const ChildSteps found = inPrivateMountNamespace({dir.file("a"), dir.file("b")}, [&](ChildSteps& steps) {
        // The first file on a fresh tmpfs gets the first inode number.
        place(dir, "a/dest.txt", "older");
        place(dir, "b/dest.txt", "the other volume's");
        struct stat a {};
        struct stat b {};
        if (::stat(dir.file("a/dest.txt").c_str(), &a) != 0 || ::stat(dir.file("b/dest.txt").c_str(), &b) != 0 ||
            a.st_ino != b.st_ino || a.st_dev == b.st_dev) {
            steps.cannot = "two tmpfs mounts here give their first files different inode numbers";
            return;
        }
        const RunResult run = runProgram({"source.txt", "a/dest.txt"}, {.workingDirectory = dir.path().string(),
                                                                        .act = "check:1:link",
                                                                        .actPath = "a/dest.txt",
                                                                        .actWith = dir.file("b/dest.txt")});
        if (run.output != bannerLines + loadedLine("source.txt") + writeFailure("a/dest.txt") + closingLines ||
            run.exitStatus != 1)
            steps.wrong +=
                "the run claimed success or said something else (exit status " + std::to_string(run.exitStatus) + ")\n";
        if (readFile(dir.file("b/dest.txt")) != "the other volume's")
            steps.wrong += "the other volume's file changed\n";
    });
    if (!found.cannot.empty()) GTEST_SKIP() << found.cannot;
    EXPECT_EQ(found.wrong, "");
}
#endif

// ---------------------------------------------------------------------------
// Refused openings: one message, exit status 1, no closing lines, and not a
// byte changed anywhere.

enum class Refused { source, destination };

struct OpenFailureCase {
    const char* label;
    std::vector<std::string> arguments;
    Refused refused;
    std::string standardInput;  // a file in the folder; empty: the null device
    void (*prepare)(const ScratchDir&) = nullptr;
    bool unprivileged = false;           // run as a user whom permissions refuse (root is not)
    const char* notOnWindows = nullptr;  // why the case has no counterpart there
};

constexpr const char* noSymbolicLinks = "programs on Windows make no symbolic links";

// source.txt, dest.txt, an empty folder, a symbolic (not on Windows) and a
// hard link to source.txt.
void placeCommonFiles(const ScratchDir& dir) {
    place(dir, "source.txt", sample);
    place(dir, "dest.txt", cp1251("Прежнее содержимое\r\n"));
    fs::create_directory(dir.path() / "folder");
#ifndef _WIN32
    fs::create_symlink("source.txt", dir.path() / "link.txt");
#endif
    fs::create_hard_link(dir.path() / "source.txt", dir.path() / "hard.txt");
}

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.label; }

class OpenFailure : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, IsReportedAndTouchesNothing) {
    const OpenFailureCase& c = GetParam();
#ifdef _WIN32
    if (c.notOnWindows != nullptr) GTEST_SKIP() << c.notOnWindows;
#endif
    ScratchDir dir;
    placeCommonFiles(dir);
    if (c.prepare != nullptr) c.prepare(dir);
#ifndef _WIN32
    if (c.unprivileged) {
        fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
        handToUnprivilegedUser(dir.path());
    }
#else
    if (c.unprivileged && opensForWriting(dir.file("dest.txt")))
        GTEST_SKIP() << "read-only files are writable here (Wine run by root)";
#endif
    const auto before = snapshot(dir.path());

    const RunResult run =
        runProgram(c.arguments, {.workingDirectory = dir.path().string(),
                                 .standardInput = c.standardInput.empty() ? nullDevice : dir.file(c.standardInput),
                                 .unprivileged = c.unprivileged});

    const std::string message =
        c.refused == Refused::source ? sourceOpenFailure(c.arguments[0]) : destinationOpenFailure(c.arguments[1]);
    EXPECT_EQ(run.output, bannerLines + message);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    testing::Values(
        OpenFailureCase{"MissingSourceLeavesTheDestination", {"missing.txt", "dest.txt"}, Refused::source},
        OpenFailureCase{"MissingSourceCreatesNoDestination", {"missing.txt", "new.txt"}, Refused::source},
        OpenFailureCase{"SourceInAMissingFolder", {"nowhere/source.txt", "new.txt"}, Refused::source},
        OpenFailureCase{"FolderAsSource", {"folder", "new.txt"}, Refused::source},
        OpenFailureCase{"SourceNameTooLongForTheSystem", {std::string(300, 's'), "new.txt"}, Refused::source},
        OpenFailureCase{"DestinationInAMissingFolder", {"source.txt", "nowhere/new.txt"}, Refused::destination},
        OpenFailureCase{"DestinationBelowAFile", {"source.txt", "dest.txt/new.txt"}, Refused::destination},
        OpenFailureCase{"FolderAsDestination", {"source.txt", "folder"}, Refused::destination},
        OpenFailureCase{
            "DestinationNameTooLongForTheSystem", {"source.txt", std::string(300, 'd')}, Refused::destination},
        OpenFailureCase{"SameName", {"source.txt", "source.txt"}, Refused::destination},
        OpenFailureCase{"SameFileAnotherPath", {"source.txt", "folder/../source.txt"}, Refused::destination},
        OpenFailureCase{.label = "DestinationSymlinkToSource",
                        .arguments = {"source.txt", "link.txt"},
                        .refused = Refused::destination,
                        .notOnWindows = noSymbolicLinks},
        OpenFailureCase{.label = "SourceSymlinkToDestination",
                        .arguments = {"link.txt", "source.txt"},
                        .refused = Refused::destination,
                        .notOnWindows = noSymbolicLinks},
        OpenFailureCase{"HardLinks", {"hard.txt", "source.txt"}, Refused::destination},
        // slovotasovalka "" dest.txt < dest.txt must not empty its own input.
        OpenFailureCase{"StandardInputIsTheDestination", {"", "dest.txt"}, Refused::destination, "dest.txt"},
        OpenFailureCase{
            "StandardInputIsTheDestinationUnderAnotherName", {"", "hard.txt"}, Refused::destination, "source.txt"},
        OpenFailureCase{"ReadOnlyDestination",
                        {"source.txt", "dest.txt"},
                        Refused::destination,
                        "",
                        [](const ScratchDir& dir) { fs::permissions(dir.path() / "dest.txt", fs::perms::owner_read); },
                        true},
        OpenFailureCase{"UnreadableSource",
                        {"source.txt", "new.txt"},
                        Refused::source,
                        "",
                        [](const ScratchDir& dir) { fs::permissions(dir.path() / "source.txt", fs::perms::none); },
                        true,
                        "no file attribute keeps the owner from reading"}),
    [](const testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.label); });

#ifdef _WIN32
// Other names that Windows gives the same file: the system refuses them all.
INSTANTIATE_TEST_SUITE_P(
    WindowsSpellings, OpenFailure,
    testing::Values(OpenFailureCase{"OtherCase", {"source.txt", "SOURCE.TXT"}, Refused::destination},
                    OpenFailureCase{"Backslashes", {"source.txt", "folder\\..\\source.txt"}, Refused::destination},
                    OpenFailureCase{"TrailingDot", {"source.txt", "source.txt."}, Refused::destination},
                    OpenFailureCase{"OtherCaseAsSource", {"DEST.TXT", "dest.txt"}, Refused::destination}),
    [](const testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.label); });
#endif

// A file that this process keeps others off while it is open: by a lock
// where locks are advisory, by share mode 0 on Windows.
class HeldByThisProcess {
public:
    explicit HeldByThisProcess(const std::string& path) {
#ifdef _WIN32
        handle_ = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        opened_ = held_ = handle_ != INVALID_HANDLE_VALUE;
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        opened_ = fd_ >= 0;
        held_ = opened_ && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~HeldByThisProcess() { release(); }
    HeldByThisProcess(const HeldByThisProcess&) = delete;
    HeldByThisProcess& operator=(const HeldByThisProcess&) = delete;

    bool opened() const { return opened_; }
    bool held() const { return held_; }
    void release() {
        if (!opened_) return;
#ifdef _WIN32
        ::CloseHandle(handle_);
#else
        ::close(fd_);
#endif
        opened_ = held_ = false;
    }

private:
    bool opened_ = false;
    bool held_ = false;
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

// Another process (here the test itself) holding a file keeps the program off it.
TEST(HeldFile, FileLockedByAnotherProcessIsRefused) {
    for (const Refused locked : {Refused::source, Refused::destination}) {
        const bool source = locked == Refused::source;
        SCOPED_TRACE(source ? "source locked" : "destination locked");
        ScratchDir dir;
        placeCommonFiles(dir);
        const auto before = snapshot(dir.path());
        HeldByThisProcess holder(dir.file(source ? "source.txt" : "dest.txt"));
        ASSERT_TRUE(holder.opened());
        if (!holder.held()) GTEST_SKIP() << "no file locks here";

        const RunResult run = runProgram({"source.txt", "dest.txt"}, {.workingDirectory = dir.path().string()});
        holder.release();

        EXPECT_EQ(run.output,
                  bannerLines + (source ? sourceOpenFailure("source.txt") : destinationOpenFailure("dest.txt")));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Standard output redirected to the file that is also named as destination:
// the console lines land in it, and the program neither empties nor writes it
// as a destination.
TEST(HeldFile, StandardOutputFileNamedAsDestinationIsRefused) {
    for (const std::string destination : {"out.txt", "out-hard.txt"}) {
        SCOPED_TRACE(destination);
        ScratchDir dir;
        place(dir, "source.txt", sample);
        place(dir, "out.txt", "emptied by the redirection");
        fs::create_hard_link(dir.path() / "out.txt", dir.path() / "out-hard.txt");

        const RunResult run = runProgram({"source.txt", destination}, {.workingDirectory = dir.path().string(),
                                                                       .standardOutputFile = dir.file("out.txt")});

        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(readFile(dir.file("out.txt")), bannerLines + destinationOpenFailure(destination));
        EXPECT_EQ(readFile(dir.file("source.txt")), sample);
    }
}

// ---------------------------------------------------------------------------
// A destination that stops taking bytes: message, closing lines, exit status 1.

// Bytes that the disk holding `folder` takes in all; 0 when that cannot be told.
std::uintmax_t diskSize(const std::string& folder) {
#ifdef _WIN32
    // std::filesystem measures the drive, not the disk that holds the folder.
    ULARGE_INTEGER available, total, free;
    return ::GetDiskFreeSpaceExA(folder.c_str(), &available, &total, &free) ? total.QuadPart : 0;
#else
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    return error ? 0 : space.capacity;
#endif
}

// A destination that runs out of room: the failure is reported with the
// closing lines, the source stays as it was, and a file keeps exactly the
// bytes that reached it, a clean beginning of the scrambled text.
struct FullDestination {
    const char* label;
    std::size_t copies;  // of the sample in the text
    // Why this system has no such destination, or empty.
    std::function<std::string()> missing;
    // The destination's name as the program gets it, in the run's folder.
    std::function<std::string()> destination;
    // Bytes it takes before it refuses more: 0 for a device that takes none.
    std::function<std::uintmax_t()> room;
    std::optional<unsigned long long> fileSizeLimit;
};

void PrintTo(const FullDestination& c, std::ostream* out) { *out << c.label; }

class WriteFailure : public testing::TestWithParam<FullDestination> {};

TEST_P(WriteFailure, IsReportedAndLeavesACleanBeginning) {
    const FullDestination& c = GetParam();
    if (const std::string missing = c.missing(); !missing.empty()) GTEST_SKIP() << missing;
    ScratchDir dir;
    const std::string text = repeated(sample, c.copies);
    const std::uintmax_t room = c.room();
    ASSERT_GT(text.size(), room);
    place(dir, "source.txt", text);
    const std::string destination = c.destination();

    const RunResult run = runProgram({"source.txt", destination},
                                     {.workingDirectory = dir.path().string(), .fileSizeLimit = c.fileSizeLimit});

    EXPECT_EQ(run.output, bannerLines + loadedLine("source.txt") + writeFailure(destination) + closingLines);
    EXPECT_EQ(run.exitStatus, 1);
    if (room == 0) {
        EXPECT_EQ(filesIn(dir.path()), (std::map<std::string, std::string>{{"source.txt", text}}));
        return;
    }
    const std::string written = readFile(dir.file(destination));
    fs::remove(pathOf(dir.file(destination)));
    if (c.fileSizeLimit) {
        EXPECT_EQ(written.size(), *c.fileSizeLimit);
    } else {
        EXPECT_GT(written.size(), 0u);
    }
    EXPECT_TRUE(scramblesBeginningOf(written, text));
    EXPECT_TRUE(longWordsMoved(written, text));
    EXPECT_EQ(readFile(dir.file("source.txt")), text);
}

const std::string smallDisk = SLOVO_SMALL_DISK;

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    testing::Values(FullDestination{"FullDevice", 1,
                                    [] {
#ifdef _WIN32
                                        return std::string("no /dev/full on Windows; see FullDisk");
#else
                                        return std::string(fs::exists("/dev/full") ? "" : "no /dev/full");
#endif
                                    },
                                    [] { return std::string("/dev/full"); }, [] { return std::uintmax_t{0}; }},
                    // Takes part of a buffer, then refuses the rest.
                    FullDestination{"FileSizeLimit", 40,
                                    [] {
#ifdef _WIN32
                                        return std::string("Windows has no limit on the size of a file; see FullDisk");
#else
                                        return std::string();
#endif
                                    },
                                    [] { return std::string("dest.txt"); }, [] { return std::uintmax_t{1000}; }, 1000},
                    // The test run mounts a small disk where the system lets it (see tests/CMakeLists.txt).
                    FullDestination{"FullDisk", 400,
                                    [] {
                                        const std::uintmax_t size = diskSize(smallDisk);
                                        return std::string(
                                            size == 0 || size > 1024 * 1024
                                                ? "no small disk at " + smallDisk +
                                                      ": mounting one needs root and a system that allows it"
                                                : "");
                                    },
                                    [] { return smallDisk + "/dest.txt"; }, [] { return diskSize(smallDisk); }}),
    [](const testing::TestParamInfo<FullDestination>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Standard output that cannot be written: the banner's first line end is the
// fatal stop (101), before any file is opened.

struct ConsoleFailureCase {
    const char* label;
    RunOptions options;
};

void PrintTo(const ConsoleFailureCase& c, std::ostream* out) { *out << c.label; }

class ConsoleFailure : public testing::TestWithParam<ConsoleFailureCase> {};

TEST_P(ConsoleFailure, StopsWith101BeforeAnyFile) {
    ScratchDir dir;
    placeCommonFiles(dir);
    const auto before = snapshot(dir.path());
    RunOptions options = GetParam().options;
    options.workingDirectory = dir.path().string();

    const RunResult run = runProgram({"source.txt", "new.txt"}, options);

    EXPECT_EQ(run.exitStatus, 101);
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleFailure,
    testing::Values(ConsoleFailureCase{"ClosedStandardOutput", {.closeStandardOutput = true}},
                    ConsoleFailureCase{"StandardOutputReaderGone", {.standardOutputReaderGone = true}}),
    [](const testing::TestParamInfo<ConsoleFailureCase>& info) { return std::string(info.param.label); });

}  // namespace
