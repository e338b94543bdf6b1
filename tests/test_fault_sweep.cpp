// Every open, read, write, sync, close and allocation that a run makes,
// failed in turn, once or from then on:
// the program over the fault-injecting platform layer, in each mode, on
// texts of several buffers, with the N-th call of a kind failing for N = 1,
// 2, 3, ... until a run no longer reaches N. A clean run's trace tells what
// each call is; each outcome is checked against what a failure of that call
// must give: the message or the fatal report, the exit status, the closing
// lines, and what the files hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "expected_output.h"
#include "platform/platform.h"
#include "reference_encoding.h"
#include "streams/text_stream.h"
#include "test_platform.h"
#include "trace_format.h"
#include "test_support.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileBuffer = TextStream::fileBufferSize;

// ---------------------------------------------------------------------------
// The texts.

// CR LF lines of words, `bytes` long in all (at least 3).
std::string crLfLines(std::size_t bytes, std::string_view utf8Words) {
    const std::string words = cp1251(utf8Words);
    std::string text;
    while (text.size() + 2 < bytes) text += words.substr(0, bytes - 2 - text.size()) + "\r\n";
    // A last line too short to end in CR LF goes into the one before it.
    return text.insert(text.size() - 2, bytes - text.size(), static_cast<char>(0xE0));
}

// Long words across buffer ends, every kind of line end, no final one.
std::string mixedText() {
    std::string text;
    const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
    for (int i = 0; text.size() < 5 * fileBuffer + 20; ++i)
        text += cp1251("Достопримечательность и человеконенавистничество, съешь же ещё этих булок") + ends[i % 4];
    return text + cp1251("переобразование");
}

// Already in CR LF lines, so the backup equals it; byte 26 begins a line at
// the fourth and at the fifth buffer end, so the copy meets each right after
// a refill, the first as it reads the file and the second as it copies the
// rest after the text.
std::string inPlaceText() {
    const std::string_view words = "Перемешивание букв в словах не теряет ни одного байта текста";
    std::string text = crLfLines(4 * fileBuffer, words);
    text += "\x1a" + crLfLines(fileBuffer - 1, words);
    text += "\x1a" + crLfLines(300, words);
    return text;
}

// The mixed text in UTF-8, with bytes that are no letters' among its words:
// a byte 26, a cut letter and a byte-order mark.
std::string utf8Text() {
    std::string text = test_support::utf8FromCp1251(mixedText());
    for (std::size_t at = 100; at < text.size(); at += 400) text.insert(at, "\x1A\xD0 \xEF\xBB\xBF");
    return text;
}

// ---------------------------------------------------------------------------
// The trace of a run: one line per platform call.

enum class Kind { open, read, write, sync, close, alloc, none };

struct Call : test_platform::TraceLine {
    Kind kind = Kind::none;
};

Kind kindOf(const std::string& operation) {
    if (operation == "open-read" || operation == "open-update" || operation == "open-write" ||
        operation == "open-copy" || operation == "hold-standard")
        return Kind::open;
    if (operation == "read") return Kind::read;
    if (operation == "write") return Kind::write;
    if (operation == "sync") return Kind::sync;
    if (operation == "close") return Kind::close;
    if (operation == "new") return Kind::alloc;
    return Kind::none;
}

std::vector<Call> readTrace(const std::string& path) {
    std::vector<Call> calls;
    if (!fs::exists(path)) return calls;
    for (test_platform::TraceLine& line : test_platform::parseTrace(readFile(path))) {
        const Kind kind = kindOf(line.operation);
        calls.push_back({std::move(line), kind});
    }
    return calls;
}

std::size_t countOf(const std::vector<Call>& calls, Kind kind) {
    std::size_t count = 0;
    for (const Call& call : calls) count += call.kind == kind;
    return count;
}

// Where the n-th call of a kind (from 1) stands in the trace.
std::size_t positionOf(const std::vector<Call>& calls, Kind kind, std::size_t n) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == kind && --n == 0) return i;
    return calls.size();
}

// ---------------------------------------------------------------------------
// The modes and what each call of theirs is.

enum class Mode { twoFiles, inPlace, standardStreams, noArguments };

struct Scenario {
    const char* label;
    Mode mode;
    std::string text;
    bool utf8 = false;  // run by slovotasovalka-utf8

    std::vector<std::string> arguments() const {
        switch (mode) {
        case Mode::twoFiles: return {"source.txt", "dest.txt"};
        case Mode::inPlace: return {"text.txt"};
        case Mode::standardStreams: return {"", ""};
        case Mode::noArguments: return {};
        }
        return {};
    }
    // The text that the encoder reads, and so what the destination must hold
    // an encoding of.
    std::string encoderSource() const { return mode == Mode::inPlace && !utf8 ? reference::backupOf(text) : text; }
    const ConsoleSpelling& console() const { return utf8 ? utf8Console : codePageConsole; }
    // Whether `written` is the first bytes, or all, of what the encoder makes of `text`.
    testing::AssertionResult beginsEncoding(std::string_view written, std::string_view source) const {
        return utf8 ? scramblesBeginningOfUtf8(written, source) : beginsEncodingOf(written, source);
    }
    testing::AssertionResult isEncoding(std::string_view written, std::string_view source) const {
        return utf8 ? scramblesUtf8(written, source) : isEncodingOf(written, source);
    }
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.label; }

enum class Role {
    sourceOpen,
    destinationOpen,
    read,
    consoleWrite,
    destinationWrite,
    sync,
    readerClose,
    writerClose,
    allocation,
};

struct Site {
    Role role;
    bool backupPhase = false;  // the in-place mode's copy, before the encoder runs
    const Call* call = nullptr;
    std::size_t position = 0;
    long destinationBytesBefore = 0;  // written to the destination (or backup) before this call
    std::size_t opensBefore = 0;      // 2 once the destination (in place, the backup) is open
};

// In the standard streams mode the encoded text goes to standard output too,
// between the third console line and the last four.
bool isDataWrite(const Scenario& s, const std::vector<Call>& clean, std::size_t position) {
    if (clean[position].kind != Kind::write) return false;
    if (clean[position].subject != test_platform::standardOutputName) return true;
    if (s.mode != Mode::standardStreams) return false;
    std::size_t index = 0, total = countOf(clean, Kind::write);
    for (std::size_t i = 0; i <= position; ++i) index += clean[i].kind == Kind::write;
    return index > 3 && index + 4 <= total;
}

Site siteOf(const Scenario& s, const std::vector<Call>& clean, std::size_t position) {
    Site site{Role::read};
    site.call = &clean[position];
    site.position = position;
    // In place, both files are opened before the copy; the encoder's phase
    // begins where they are turned back to their first bytes.
    std::string phaseDestination;
    if (s.mode == Mode::inPlace) {
        std::size_t encoderStart = clean.size();
        for (std::size_t i = 0; i < clean.size() && encoderStart == clean.size(); ++i)
            if (clean[i].operation == "rewind") encoderStart = i;
        site.backupPhase = position < encoderStart;
        phaseDestination = site.backupPhase ? "text.txt.bak" : "text.txt";
    }
    std::size_t& opensBefore = site.opensBefore;
    for (std::size_t i = 0; i < position; ++i) {
        opensBefore += clean[i].kind == Kind::open;
        if (isDataWrite(s, clean, i) && (phaseDestination.empty() || clean[i].subject == phaseDestination))
            site.destinationBytesBefore += clean[i].size;
    }
    switch (clean[position].kind) {
    case Kind::open: site.role = opensBefore == 0 ? Role::sourceOpen : Role::destinationOpen; break;
    case Kind::read: site.role = Role::read; break;
    case Kind::write: site.role = isDataWrite(s, clean, position) ? Role::destinationWrite : Role::consoleWrite; break;
    case Kind::sync: site.role = Role::sync; break;
    case Kind::close:
        site.role = clean[position].subject == (s.mode == Mode::inPlace ? "text.txt" : "dest.txt") ? Role::writerClose
                                                                                                   : Role::readerClose;
        break;
    case Kind::alloc: site.role = Role::allocation; break;
    case Kind::none: ADD_FAILURE() << "not a call of a kind"; break;
    }
    return site;
}

// ---------------------------------------------------------------------------
// A fault and what it must lead to.

struct Fault {
    Kind kind;
    const char* name;
    std::uint16_t status;
    bool shortWrite = false;
    bool persistent = false;  // every call of the kind from the N-th on fails
    bool tooLong = false;     // operator new fails as a container that cannot grow
};

const Fault faults[] = {
    {Kind::open, "open", 5},
    {Kind::read, "read", 1921},  // exit status 1921 mod 256 = 129
    {Kind::write, "write", 162},
    {Kind::write, "write", 162, true},
    {Kind::sync, "sync", 512},  // low byte 0: exit status 255
    {Kind::close, "close", 162},
    {Kind::alloc, "alloc", 8},
    {Kind::alloc, "alloc", 8, false, false, true},
    {Kind::open, "open", 5, false, true},
    {Kind::read, "read", 1921, false, true},
    {Kind::write, "write", 162, false, true},
    {Kind::sync, "sync", 512, false, true},
    {Kind::close, "close", 162, false, true},
    {Kind::alloc, "alloc", 8, false, true},
};

int exitStatusOf(unsigned number) { return number % 256 == 0 ? 255 : static_cast<int>(number % 256); }

class FaultSweep : public testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        const Scenario& s = GetParam();
        switch (s.mode) {
        case Mode::twoFiles:
            source = "source.txt";
            destination = "dest.txt";
            break;
        case Mode::inPlace:
            source = "text.txt.bak";
            destination = "text.txt";
            break;
        case Mode::standardStreams:
        case Mode::noArguments: break;
        }
        clean = run("");
        ASSERT_EQ(clean.result.exitStatus, 0) << clean.result.output;
        cleanTrace = clean.trace;
        if (s.mode == Mode::noArguments) {
            EXPECT_TRUE(clean.result.output.starts_with(bannerOf(s.console())) &&
                        clean.result.output.ends_with(closingOf(s.console())));
            return;
        }
        const std::string data = s.mode == Mode::standardStreams ? dataOf(clean.result.output) : "";
        ASSERT_EQ(clean.result.output, bannerOf(s.console()) + loadedLine(source, s.console()) + data +
                                           successLines(destination, s.console()) + closingOf(s.console()));
        checkFiles(clean, std::nullopt, nullptr, data);
    }

    struct Outcome {
        RunResult result;
        std::vector<Call> trace;
        std::map<std::string, std::optional<std::string>> files;  // none: absent
    };

    Outcome run(const std::string& fault) {
        const Scenario& s = GetParam();
        ScratchDir dir;
        std::string standardInput = nullDevice;
        if (s.mode == Mode::twoFiles) writeFile(dir.file("source.txt"), s.text);
        if (s.mode == Mode::inPlace) writeFile(dir.file("text.txt"), s.text);
        if (s.mode == Mode::standardStreams) {
            standardInput = dir.file("input.txt");
            writeFile(standardInput, s.text);
        }
        // The trace lives outside the folder, whose files are the outcome.
        ScratchDir traceDir;
        Outcome outcome;
        outcome.result = runProgram(s.arguments(), {.utf8 = s.utf8,
                                                    .workingDirectory = dir.path().string(),
                                                    .standardInput = standardInput,
                                                    .fault = fault,
                                                    .trace = traceDir.file("trace")});
        outcome.trace = readTrace(traceDir.file("trace"));
        for (const char* name : {"source.txt", "dest.txt", "text.txt", "text.txt.bak", "input.txt"})
            outcome.files[name] = fs::exists(dir.file(name)) ? std::optional(readFile(dir.file(name))) : std::nullopt;
        return outcome;
    }

    // The encoded text in a clean run's output in the standard streams mode.
    static std::string dataOf(const std::string& output) {
        const std::size_t start = (bannerLines + loadedLine("")).size();
        const std::size_t end = output.rfind(successLines(""));
        return end == std::string::npos || end < start ? std::string() : output.substr(start, end - start);
    }

    // The files after a run whose failure, if any, was at `site`.
    // `data` is what the standard streams mode wrote of the text.
    void checkFiles(const Outcome& o, const std::optional<Site>& site, const Fault* fault, const std::string& data) {
        const Scenario& s = GetParam();
        const std::string text = s.encoderSource();
        const bool fatal = o.result.output.find("Runtime error ") != std::string::npos;
        const bool announced = o.result.output.find(successLines(destination, s.console())) != std::string::npos;
        const long half = fault != nullptr && fault->shortWrite && site ? site->call->size / 2 : 0;
        switch (s.mode) {
        case Mode::twoFiles: {
            EXPECT_EQ(o.files.at("source.txt"), s.text) << "a two-file run changed its source";
            const auto& dest = o.files.at("dest.txt");
            const bool opened = !site || site->opensBefore >= 2;
            ASSERT_EQ(dest.has_value(), opened);
            if (!opened) return;
            checkDestination(*dest, text, site, fatal, announced, half);
            break;
        }
        case Mode::inPlace: {
            const auto& file = o.files.at("text.txt");
            const auto& backup = o.files.at("text.txt.bak");
            EXPECT_TRUE(file == s.text || backup == text) << "the text is in neither the file nor the backup";
            if (site && site->backupPhase) {
                EXPECT_EQ(file, s.text) << "the file changed before its backup was complete";
                const bool created = site->opensBefore >= 2;
                ASSERT_EQ(backup.has_value(), created);
                if (!created) return;
                ASSERT_TRUE(text.starts_with(*backup)) << "the backup is no beginning of the lines";
                if (site->role == Role::read) {
                    EXPECT_EQ(backup->size() % fileBuffer, 0u);
                }
                if (site->role == Role::destinationWrite) {
                    EXPECT_EQ(static_cast<long>(backup->size()), site->destinationBytesBefore + half);
                }
                if (site->role == Role::sync || site->role == Role::writerClose) {
                    EXPECT_EQ(*backup, text);
                }
                return;
            }
            ASSERT_EQ(backup, text) << "the backup is not complete";
            if (site && site->opensBefore < 2) {
                EXPECT_EQ(file, s.text);
                return;
            }
            ASSERT_TRUE(file.has_value());
            // The file is emptied only at its first write-out.
            if (site && fatal && site->destinationBytesBefore == 0 && site->role != Role::destinationWrite &&
                site->role != Role::writerClose) {
                EXPECT_EQ(file, s.text) << "the file was emptied before anything was written to it";
            }
            checkDestination(*file, text, site, fatal, announced, half);
            break;
        }
        case Mode::standardStreams:
            if (site && site->opensBefore < 2) return;
            checkDestination(data, text, site, fatal, announced, half);
            break;
        case Mode::noArguments: break;
        }
    }

    void checkDestination(const std::string& written, const std::string& text, const std::optional<Site>& site,
                          bool fatal, bool announced, long half) {
        const Scenario& s = GetParam();
        EXPECT_TRUE(s.beginsEncoding(written, text));
        if (announced || !site || site->role == Role::readerClose) {
            EXPECT_TRUE(s.isEncoding(written, text));
        }
        if (site && site->role == Role::destinationWrite) {
            EXPECT_EQ(static_cast<long>(written.size()), site->destinationBytesBefore + half)
                << "the destination must keep what reached it, and nothing after a gap";
        } else if (fatal && written.size() != text.size()) {
            EXPECT_EQ(written.size() % fileBuffer, 0u) << "a fatal stop left part of a buffer";
        }
    }

    // The output up to the failing call (or of the whole run without one):
    // the bytes that the clean run wrote by then, compared where they are
    // console lines and gathered as `data` where they are the encoded text.
    void checkOutputBefore(const std::string& output, const Site* site, const Fault* fault, std::size_t& at,
                           std::string& data) {
        const Scenario& s = GetParam();
        const std::string& cleanOutput = clean.result.output;
        std::size_t cleanAt = 0;
        const auto take = [&](std::size_t position, long size) {
            const auto bytes = static_cast<std::size_t>(size);
            if (isDataWrite(s, cleanTrace, position))
                data += output.substr(std::min(at, output.size()), bytes);
            else
                EXPECT_EQ(output.substr(std::min(at, output.size()), bytes), cleanOutput.substr(cleanAt, bytes))
                    << "console output differs at byte " << at;
            at += bytes;
            cleanAt += bytes;
        };
        const std::size_t end = site ? site->position : cleanTrace.size();
        for (std::size_t i = 0; i < end; ++i)
            if (cleanTrace[i].kind == Kind::write && cleanTrace[i].subject == test_platform::standardOutputName)
                take(i, cleanTrace[i].size);
        if (site && fault->shortWrite && site->call->subject == test_platform::standardOutputName)
            take(site->position, site->call->size / 2);
    }

    // A run that went as the clean one did.
    void checkCompleteRun(const Outcome& o) {
        std::size_t at = 0;
        std::string data;
        checkOutputBefore(o.result.output, nullptr, nullptr, at, data);
        EXPECT_EQ(o.result.output.size(), at) << "more output than the clean run";
        EXPECT_EQ(o.result.exitStatus, 0);
        checkFiles(o, std::nullopt, nullptr, data);
    }

    void checkFaultedRun(const Outcome& o, const Site& site, const Fault& fault) {
        const Scenario& s = GetParam();
        const std::string& output = o.result.output;
        std::size_t at = 0;
        std::string data;
        checkOutputBefore(output, &site, &fault, at, data);
        const std::string tail = output.substr(std::min(at, output.size()));
        const bool backup = site.backupPhase;
        const std::string openedSource = backup ? "text.txt" : source;
        const std::string openedDestination = backup ? "text.txt.bak" : destination;

        switch (site.role) {
        case Role::sourceOpen:
            EXPECT_EQ(o.result.exitStatus, 1);
            EXPECT_EQ(tail, sourceOpenFailure(openedSource, s.console()));
            break;
        case Role::destinationOpen:
            EXPECT_EQ(o.result.exitStatus, 1);
            EXPECT_EQ(tail, destinationOpenFailure(openedDestination, s.console()));
            break;
        case Role::read:
        case Role::sync:
            EXPECT_EQ(o.result.exitStatus, exitStatusOf(fault.status));
            EXPECT_TRUE(isFatalReport(tail, fault.status, s.console().lineEnd));
            break;
        case Role::consoleWrite:
            EXPECT_EQ(o.result.exitStatus, 101);
            EXPECT_TRUE(isFatalReport(tail, 101, s.console().lineEnd));
            break;
        case Role::destinationWrite:
            if (backup) {
                EXPECT_EQ(o.result.exitStatus, 101);
                EXPECT_TRUE(isFatalReport(tail, 101, s.console().lineEnd));
                break;
            }
            [[fallthrough]];
        case Role::writerClose:
            // A close may be where a lost write shows: no success then.
            EXPECT_EQ(o.result.exitStatus, 1);
            EXPECT_EQ(tail, writeFailure(destination, s.console()) +
                                (s.mode == Mode::inPlace ? keptBackupLine("text.txt.bak", s.console()) : "") +
                                closingOf(s.console()));
            break;
        case Role::readerClose:
            // Nothing written can be lost by a reading stream's close.
            checkCompleteRun(o);
            return;
        case Role::allocation:
            EXPECT_EQ(o.result.exitStatus, exitStatusOf(fault.status));
            EXPECT_TRUE(isFatalReport(tail, fault.status, s.console().lineEnd));
            break;
        }
        checkFiles(o, site, &fault, data);
    }

    // A kind that fails from one call on: the first failure's own road
    // meets more of them (the message that cannot be written, the close
    // after a failed write). Whatever comes of it, the run either went as the
    // clean one did or says that it failed, and no text is lost.
    void checkPersistentRun(const Outcome& o, const Site& site, const Fault& fault) {
        if (o.result.exitStatus == 0) {
            checkCompleteRun(o);
            return;
        }
        std::size_t at = 0;
        std::string data;
        checkOutputBefore(o.result.output, &site, &fault, at, data);
        // Closing lines follow only a failure that the run reported in its own words.
        const Scenario& s = GetParam();
        const bool reported = o.result.output.find(writeFailure(destination, s.console())) != std::string::npos;
        EXPECT_TRUE(reported || !o.result.output.ends_with(closingOf(s.console())))
            << "a failed run ended like a good one";
        checkFiles(o, site, &fault, data);
    }

    std::string source;
    std::string destination;
    Outcome clean;
    std::vector<Call> cleanTrace;
};

TEST_P(FaultSweep, EveryCallOfEveryKindFailedInTurn) {
    for (const Fault& fault : faults) {
        const std::size_t calls = countOf(cleanTrace, fault.kind);
        for (std::size_t n = 1;; ++n) {
            const std::string setting = std::string(fault.name) + ":" + std::to_string(n) + ":" +
                                        std::to_string(fault.status) + (fault.shortWrite ? ":short" : "") +
                                        (fault.persistent ? ":persistent" : "") + (fault.tooLong ? ":length" : "");
            SCOPED_TRACE(setting);
            const Outcome o = run(setting);
            if (countOf(o.trace, fault.kind) < n) {
                // The run never reached the call: it must have gone as the clean one.
                EXPECT_EQ(n, calls + 1) << "the run made another number of calls than the clean one";
                checkCompleteRun(o);
                break;
            }
            ASSERT_LE(n, calls) << "the run made more calls than the clean one";
            const Site site = siteOf(GetParam(), cleanTrace, positionOf(cleanTrace, fault.kind, n));
            if (fault.persistent)
                checkPersistentRun(o, site, fault);
            else
                checkFaultedRun(o, site, fault);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultSweep,
                         testing::Values(Scenario{"TwoFiles", Mode::twoFiles, mixedText()},
                                         Scenario{"InPlace", Mode::inPlace, inPlaceText()},
                                         Scenario{"StandardStreams", Mode::standardStreams, mixedText()},
                                         Scenario{"NoArguments", Mode::noArguments, ""},
                                         Scenario{"TwoFilesUtf8", Mode::twoFiles, utf8Text(), true},
                                         Scenario{"InPlaceUtf8", Mode::inPlace,
                                                  test_support::utf8FromCp1251(inPlaceText()), true}),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.label); });

// The report of an allocation that failed names where the program asked for
// the memory: its first caller is where operator new returns to.
TEST(FailedAllocation, ReportNamesWhereTheMemoryWasAskedFor) {
    if (platform::mainCatchesExceptions)
        GTEST_SKIP() << "here main catches every exception, as the terminate handler cannot be relied on, and the "
                        "report names main";
    ScratchDir dir;
    writeFile(dir.file("text.txt"), inPlaceText());
    const std::string trace = dir.file("trace");
    ASSERT_EQ(runProgram({"text.txt"}, {.workingDirectory = dir.path().string(), .trace = trace}).exitStatus, 0);
    // Each allocation by operator new, by its number among the calls of its kind.
    std::vector<std::pair<int, std::string>> asked;
    int allocations = 0;
    for (const Call& call : readTrace(trace)) {
        if (call.kind == Kind::alloc) ++allocations;
        if (call.operation == "new") asked.emplace_back(allocations, call.from);
    }
    ASSERT_FALSE(asked.empty());

    for (const auto& [number, from] : asked) {
        SCOPED_TRACE("allocation " + std::to_string(number) + " from " + from);
        writeFile(dir.file("text.txt"), inPlaceText());
        const RunResult run = runProgram(
            {"text.txt"}, {.workingDirectory = dir.path().string(), .fault = "alloc:" + std::to_string(number) + ":8"});
        EXPECT_EQ(run.exitStatus, 8);
        const std::size_t report = run.output.find(fatalReportStart(8));
        ASSERT_NE(report, std::string::npos) << run.output;
        EXPECT_TRUE(isFatalReport(std::string_view(run.output).substr(report), 8, "\r\n", {from}));
    }
}

#ifndef _WIN32
// Standard input as a pipe that delivers the text in pieces of every size,
// with pauses, so that reads come back short within a buffer and across
// its end, and whose writer then goes away: the end of the data, no failure.
TEST(StandardInputPipe, ShortReadsAndAWriterThatGoesAway) {
    ScratchDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string text = mixedText();
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::size_t pieces[] = {1, 255, 3, 256, 100, 157, 0, 257, 2};
        std::size_t at = 0;
        for (std::size_t i = 0; at < text.size(); ++i) {
            const std::size_t size = std::min(pieces[i % std::size(pieces)], text.size() - at);
            if (size > 0 && ::write(fd, text.data() + at, size) != static_cast<ssize_t>(size)) break;
            at += size;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fd);
    });
    const RunResult run =
        runProgram({"", "dest.txt"}, {.workingDirectory = dir.path().string(), .standardInput = pipe});
    writer.join();

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, successOutput("", "dest.txt"));
    EXPECT_TRUE(isEncodingOf(readFile(dir.file("dest.txt")), text));
}
#endif

}  // namespace
