// The text streams at their edges: the end-of-text byte, line ends across a
// buffer refill, the line cut, field widths, whole-buffer write-outs, the
// latched status, exclusive use of files and the fatal report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "expected_output.h"
#include "platform/platform.h"
#include "streams/text_stream.h"
#include "test_support.h"

using test_support::readFile;
using test_support::ScratchDir;
using test_support::writeFile;

namespace {

std::string repeated(std::size_t count, char byte) { return std::string(count, byte); }

constexpr std::size_t fileBuffer = TextStream::fileBufferSize;

// How many bytes have reached a file, found without opening it: on Windows a
// stream keeps every other opening off the file it holds.
std::uintmax_t bytesIn(const std::string& name) { return std::filesystem::file_size(test_support::pathOf(name)); }

class Streams : public testing::Test {
protected:
    // A stream bound to `name`; whatever is still open is closed after the test.
    TextStream& bound(const std::string& name) {
        TextStream& stream = streams.emplace_back();
        bindName(stream, name);
        return stream;
    }

    TextStream& reader(const std::string& name, EndOfText endOfText = EndOfText::endsText) {
        TextStream& stream = bound(name);
        openForReading(stream, endOfText);
        EXPECT_EQ(takeStatus(), 0) << name;
        return stream;
    }

    // A reading stream on a new file that holds `bytes`.
    TextStream& readerOf(std::string_view bytes, EndOfText endOfText = EndOfText::endsText) {
        const std::string name = dir.file("in" + std::to_string(streams.size()));
        writeFile(name, bytes);
        return reader(name, endOfText);
    }

    TextStream& writer(const std::string& name) {
        TextStream& stream = bound(name);
        openForWriting(stream);
        EXPECT_EQ(takeStatus(), 0) << name;
        return stream;
    }

    void TearDown() override {
        EXPECT_EQ(takeStatus(), 0) << "the test left a status standing";
        for (TextStream& stream : streams) {
            if (stream.mode != StreamMode::closed) close(stream);
            takeStatus();
        }
    }

    ScratchDir dir;
    std::deque<TextStream> streams;
};

// What a reader that tests for the end before every byte sees.
std::string readText(TextStream& stream) {
    std::string text;
    for (int guard = 0; guard < 100000 && !atEnd(stream); ++guard) text += static_cast<char>(readByte(stream));
    return text;
}

std::string readBytes(TextStream& stream, std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) bytes += static_cast<char>(readByte(stream));
    return bytes;
}

// Lines as readLine with 255 and skipLine hand them out, up to the end.
std::vector<std::string> readLines(TextStream& stream) {
    std::vector<std::string> lines;
    for (int guard = 0; guard < 1000 && !atEnd(stream); ++guard) {
        lines.emplace_back(readLine(stream, 255).view());
        skipLine(stream);
    }
    return lines;
}

TEST_F(Streams, EndOfTextByteEndsOnlyAReaderThatTestsForTheEnd) {
    const struct {
        const char* name;
        std::string file;
        std::string text;  // up to the first byte 26 or the end of the data
    } cases[] = {
        {"empty file", "", ""},
        {"no byte 26", "abc", "abc"},
        {"byte 26 inside", "ab\032cd", "ab"},
        {"only byte 26", "\x1a", ""},
        {"byte 26 first after a refill", repeated(fileBuffer, 'x') + "\032y", repeated(fileBuffer, 'x')},
        {"byte 26 late in the second buffer", repeated(fileBuffer + 44, 'x') + "\x1a\x1a",
         repeated(fileBuffer + 44, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readText(readerOf(c.file)), c.text);
        // Without the test every stored byte comes out, 26 included, then 26 for ever.
        EXPECT_EQ(readBytes(readerOf(c.file), c.file.size() + 3), c.file + "\x1a\x1a\x1a");
    }
}

TEST_F(Streams, AtEndDoesNotConsumeByte26ButReadByteDoes) {
    TextStream& onlyMark = readerOf("\x1a");
    EXPECT_TRUE(atEnd(onlyMark));
    EXPECT_TRUE(atEnd(onlyMark));
    EXPECT_EQ(readByte(onlyMark), 26);
    EXPECT_TRUE(atEnd(onlyMark));  // now because the data has ended
    EXPECT_EQ(readByte(onlyMark), 26);

    TextStream& markInside = readerOf("a\032b");
    EXPECT_EQ(readByte(markInside), 'a');
    EXPECT_TRUE(atEnd(markInside));
    EXPECT_EQ(readByte(markInside), 26);
    EXPECT_FALSE(atEnd(markInside));
    EXPECT_EQ(readByte(markInside), 'b');
    EXPECT_TRUE(atEnd(markInside));
}

// A reader may take the bytes ahead of it in one run; they must be exactly
// what readByte would hand out before the next refill or end of text.
TEST_F(Streams, BufferedTextIsWhatReadByteGivesBeforeTheNextRefill) {
    const struct {
        const char* name;
        std::string file;
        EndOfText endOfText;
        int bytesRead;  // by atEnd and readByte first, then an end test; -1: nothing at all
        std::string ahead;
    } cases[] = {
        {"nothing read yet", "abc", EndOfText::endsText, -1, ""},
        {"after the end test", "abc", EndOfText::endsText, 0, "abc"},
        {"after one byte", "abc", EndOfText::endsText, 1, "bc"},
        {"all read", "abc", EndOfText::endsText, 3, ""},
        {"up to byte 26", "ab\032cd", EndOfText::endsText, 0, "ab"},
        {"at byte 26", "ab\032cd", EndOfText::endsText, 2, ""},
        {"byte 26 as data", "ab\032cd", EndOfText::isData, 0, "ab\032cd"},
        {"one buffer at a time", repeated(fileBuffer + 44, 'x'), EndOfText::endsText, 0, repeated(fileBuffer, 'x')},
        {"the next buffer", repeated(fileBuffer + 44, 'x'), EndOfText::endsText, TextStream::fileBufferSize,
         repeated(44, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream& stream = readerOf(c.file, c.endOfText);
        for (int i = 0; i < c.bytesRead; ++i) {
            atEnd(stream);
            readByte(stream);
        }
        if (c.bytesRead >= 0) atEnd(stream);
        const std::span<const unsigned char> ahead = bufferedText(stream);
        EXPECT_EQ(std::string(ahead.begin(), ahead.end()), c.ahead);
        consume(stream, ahead.size());
        // What follows comes the usual way.
        const std::string rest =
            c.file.substr(std::min<std::size_t>(c.file.size(), std::max(c.bytesRead, 0)) + ahead.size());
        EXPECT_EQ(readText(stream), c.endOfText == EndOfText::endsText ? rest.substr(0, rest.find('\x1a')) : rest);
    }
    EXPECT_EQ(takeStatus(), 0);
}

TEST_F(Streams, BufferedTextIsEmptyWhenReadingCannotGoOn) {
    TextStream& stream = readerOf("abc");
    atEnd(stream);
    IoStatus = io::fileNotFound;
    EXPECT_TRUE(bufferedText(stream).empty()) << "with a status standing";
    EXPECT_EQ(takeStatus(), io::fileNotFound);
    TextStream& output = writer(dir.file("out.txt"));
    EXPECT_TRUE(bufferedText(output).empty()) << "on a stream open for writing";
}

// writeShort copies a fixed number of bytes whatever the length: the file
// must still get exactly the text, in every position of the buffer.
TEST_F(Streams, WriteShortWritesExactlyTheText) {
    const std::string name = dir.file("out.txt");
    TextStream& stream = writer(name);
    std::string expected;
    for (std::size_t length : {0, 1, 2, 7, 31, 32, 33, 100, 5, 255, 256, 1, 32}) {
        for (int repeat = 0; repeat < 9; ++repeat) {
            // The bytes behind the text may be read; they must not reach the file.
            std::vector<unsigned char> held(length + TextStream::slack, '#');
            for (std::size_t i = 0; i < length; ++i)
                held[i] = static_cast<unsigned char>('a' + (expected.size() + i) % 26);
            writeShort(stream, {held.data(), length});
            expected.append(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
    close(stream);
    EXPECT_EQ(takeStatus(), 0);
    EXPECT_EQ(readFile(name), expected);
}

TEST_F(Streams, LineEndsAreLfCrLfOrALoneCrWhereverTheBufferSplitsThem) {
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"CR LF", "abc\r\ndef", {"abc", "def"}},
        {"LF", "abc\ndef\n", {"abc", "def"}},
        {"lone CR", "abc\rdef\r", {"abc", "def"}},
        {"LF CR is two line ends", "\n\rx", {"", "", "x"}},
        {"CR before CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"CR LF split by a refill", repeated(255, 'y') + "\r\nz", {repeated(255, 'y'), "z"}},
        {"LF CR split by a refill", repeated(255, 'y') + "\n\rz", {repeated(255, 'y'), "", "z"}},
        {"CR as the last byte of a full buffer", repeated(255, 'y') + "\r", {repeated(255, 'y')}},
        {"CR LF split after a short line",
         repeated(100, 'x') + "\n" + repeated(154, 'y') + "\r\nz",
         {repeated(100, 'x'), repeated(154, 'y'), "z"}},
        {"line longer than 255 bytes", repeated(300, 'x') + "\r\nend", {repeated(255, 'x'), "end"}},
        {"byte 26 inside a line is data", "ab\032cd\r\nef", {"ab\032cd", "ef"}},
        {"byte 26 starting a line ends the text", "ab\r\n\032cd", {"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readLines(readerOf(c.file)), c.lines);
    }
}

TEST_F(Streams, LongLineIsCutAndTheRestIsTheNextRead) {
    TextStream& stream = readerOf(repeated(300, 'x') + "\r\nz");
    EXPECT_EQ(readLine(stream, 255).view(), repeated(255, 'x'));
    EXPECT_EQ(readLine(stream, 255).view(), repeated(45, 'x'));
    EXPECT_EQ(readLine(stream, 255).view(), "");
    skipLine(stream);
    EXPECT_EQ(readLine(stream, 255).view(), "z");
    EXPECT_TRUE(atEnd(stream));
}

TEST_F(Streams, SkipLineStopsInFrontOfByte26) {
    TextStream& stream = readerOf("ab\032cd\r\nef");
    skipLine(stream);
    EXPECT_TRUE(atEnd(stream));
    EXPECT_EQ(readByte(stream), 26);
    EXPECT_EQ(readLine(stream, 255).view(), "cd");

    // The cut leaves the 26 next: the skip does not pass it.
    TextStream& cut = readerOf(repeated(255, 'x') + "\032y\r\nz");
    EXPECT_EQ(readLine(cut, 255).view(), repeated(255, 'x'));
    skipLine(cut);
    EXPECT_TRUE(atEnd(cut));
    EXPECT_EQ(readByte(cut), 26);
}

TEST_F(Streams, FieldWidthPadsOnTheLeftAndNeverCuts) {
    const std::string text = "fourteen bytes";
    ASSERT_EQ(text.size(), 14u);
    const struct {
        int width;
        std::string written;
    } cases[] = {
        {33, repeated(19, ' ') + text},   {15, " " + text}, {14, text}, {10, text}, {0, text}, {-5, text},
        {300, repeated(286, ' ') + text},  // the field spans a write-out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string name = dir.file("width" + std::to_string(streams.size()));
        TextStream& stream = writer(name);
        write(stream, text, c.width);
        close(stream);
        EXPECT_EQ(takeStatus(), 0);
        EXPECT_EQ(readFile(name), c.written);
    }
}

TEST_F(Streams, DiskFileGetsWholeBuffersUntilClose) {
    using Fill = std::function<void(TextStream&)>;
    const struct {
        const char* name;
        Fill fill;  // puts exactly one buffer's bytes
        std::string filled;
    } cases[] = {
        {"texts",
         [](TextStream& s) {
             write(s, repeated(fileBuffer - 56, 'a'), 0);
             write(s, repeated(56, 'b'), 0);
         },
         repeated(fileBuffer - 56, 'a') + repeated(56, 'b')},
        {"field",
         [](TextStream& s) {
             write(s, repeated(fileBuffer - 56, 'a'), 0);
             write(s, "b", 56);
         },
         repeated(fileBuffer - 56, 'a') + repeated(55, ' ') + "b"},
        {"line end",
         [](TextStream& s) {
             write(s, repeated(fileBuffer - 2, 'a'), 0);
             writeLine(s);
         },
         repeated(fileBuffer - 2, 'a') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.file("out" + std::to_string(streams.size()));
        TextStream& stream = writer(name);
        c.fill(stream);
        endWrite(stream);
        EXPECT_EQ(takeStatus(), 0);
        EXPECT_EQ(bytesIn(name), 0u) << "a full buffer waits for the next byte";

        write(stream, "c", 0);
        EXPECT_EQ(bytesIn(name), fileBuffer);

        write(stream, repeated(2 * fileBuffer + 88, 'd'), 0);
        EXPECT_EQ(bytesIn(name), 3u * fileBuffer);

        close(stream);
        EXPECT_EQ(takeStatus(), 0);
        EXPECT_EQ(readFile(name), c.filled + "c" + repeated(2 * fileBuffer + 88, 'd'));
    }
}

TEST_F(Streams, StatementEndsDoNotWriteOutADiskFile) {
    const std::string name = dir.file("out.txt");
    TextStream& stream = writer(name);
    write(stream, "abc", 0);
    writeLine(stream);
    endWrite(stream);
    EXPECT_EQ(bytesIn(name), 0u);
    close(stream);
    EXPECT_EQ(takeStatus(), 0);
    EXPECT_EQ(readFile(name), "abc\r\n");
}

TEST_F(Streams, OperationInTheWrongModeSetsItsNumber) {
    using Operation = std::function<std::string(TextStream&)>;
    const Operation doWrite = [](TextStream& s) {
        write(s, "x", 0);
        return std::string();
    };
    const Operation doWriteLine = [](TextStream& s) {
        writeLine(s);
        return std::string();
    };
    const Operation doReadByte = [](TextStream& s) { return std::string(1, static_cast<char>(readByte(s))); };
    const Operation doAtEnd = [](TextStream& s) { return std::string(atEnd(s) ? "end" : "more"); };
    const Operation doReadLine = [](TextStream& s) { return std::string(readLine(s, 255).view()); };
    const Operation doSkipLine = [](TextStream& s) {
        skipLine(s);
        return std::string();
    };
    const Operation doClose = [](TextStream& s) {
        close(s);
        return std::string();
    };

    // The numbers are what a user sees in the runtime error report and as the
    // exit status: 103 closed, 104 not open for reading, 105 not for writing.
    const struct {
        const char* name;
        StreamMode mode;
        Operation operation;
        std::uint16_t status;
        std::string result;
    } cases[] = {
        {"write while reading", StreamMode::reading, doWrite, 105, ""},
        {"writeLine while reading", StreamMode::reading, doWriteLine, 105, ""},
        {"readByte while writing", StreamMode::writing, doReadByte, 104, std::string(1, '\0')},
        {"atEnd while writing", StreamMode::writing, doAtEnd, 104, "end"},
        {"readLine while writing", StreamMode::writing, doReadLine, 104, ""},
        {"skipLine while writing", StreamMode::writing, doSkipLine, 104, ""},
        {"write while closed", StreamMode::closed, doWrite, 103, ""},
        {"writeLine while closed", StreamMode::closed, doWriteLine, 103, ""},
        {"readByte while closed", StreamMode::closed, doReadByte, 103, std::string(1, '\0')},
        {"atEnd while closed", StreamMode::closed, doAtEnd, 103, "end"},
        {"readLine while closed", StreamMode::closed, doReadLine, 103, ""},
        {"skipLine while closed", StreamMode::closed, doSkipLine, 103, ""},
        {"close while closed", StreamMode::closed, doClose, 103, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.file("mode" + std::to_string(streams.size()));
        writeFile(name, "abc\r\n");
        TextStream& stream = c.mode == StreamMode::reading   ? reader(name)
                             : c.mode == StreamMode::writing ? writer(name)
                                                             : bound(name);
        EXPECT_EQ(c.operation(stream), c.result);
        EXPECT_EQ(takeStatus(), c.status);
        EXPECT_EQ(stream.mode, c.mode);
    }
}

// The end of a statement writes out a stream that flushes at statement ends
// and leaves any other's bytes waiting; it looks at neither the mode nor the
// status, so it never sets one.
TEST_F(Streams, EndWriteWritesOutOnlyAStreamThatFlushesEachStatement) {
    const std::string name = dir.file("out.txt");
    TextStream& output = writer(name);
    // Its size tells what reached the file, which the stream holds for
    // itself (on Windows no one else may open it).
    write(output, "abc", 0);
    endWrite(output);
    EXPECT_EQ(std::filesystem::file_size(test_support::pathOf(name)), 0u);
    output.flushEachStatement = true;
    endWrite(output);
    EXPECT_EQ(std::filesystem::file_size(test_support::pathOf(name)), 3u);

    endWrite(bound(dir.file("closed")));
    endWrite(readerOf("abc"));
    EXPECT_EQ(takeStatus(), 0);
}

TEST_F(Streams, StatusLatchesUntilTaken) {
    TextStream& input = readerOf("abc");
    const std::string outName = dir.file("out.txt");
    TextStream& output = writer(outName);
    checkStatus();  // nothing standing: returns

    // A failed opening whose number nobody takes.
    openForReading(bound(dir.file("missing.txt")));

    write(output, "lost", 0);
    writeLine(output);
    EXPECT_TRUE(atEnd(input));
    EXPECT_EQ(readByte(input), 0);
    EXPECT_EQ(readLine(input, 255).view(), "");
    skipLine(input);
    close(output);
    EXPECT_EQ(output.mode, StreamMode::writing);

    EXPECT_EQ(takeStatus(), io::fileNotFound);
    EXPECT_EQ(takeStatus(), 0);

    EXPECT_EQ(readByte(input), 'a') << "nothing was consumed while the status stood";
    write(output, "kept", 0);
    close(output);
    EXPECT_EQ(takeStatus(), 0);
    EXPECT_EQ(readFile(outName), "kept");
}

TEST_F(Streams, CloseWithAStatusStandingLeavesTheStreamOpen) {
    const std::string name = dir.file("out.txt");
    TextStream& stream = writer(name);
    write(stream, "abc", 0);
    readByte(stream);  // 104 stands
    close(stream);
    EXPECT_EQ(stream.mode, StreamMode::writing);
    EXPECT_EQ(bytesIn(name), 0u);

    EXPECT_EQ(takeStatus(), io::notOpenForInput);
    close(stream);
    EXPECT_EQ(takeStatus(), 0);
    EXPECT_EQ(stream.mode, StreamMode::closed);
    EXPECT_EQ(readFile(name), "abc");
}

// The number of a failed opening is what the user sees when nobody takes it:
// 2 no such file, 3 no such folder, 5 refused, 206 a name too long, 1921 a
// chain of links that never ends.
TEST_F(Streams, FailedOpeningSetsItsNumberAndHoldsNothing) {
    const std::string file = dir.file("file.txt");
    writeFile(file, "content");
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
#ifndef _WIN32
    const std::string loop = dir.file("loop");
    std::filesystem::create_symlink("loop", test_support::pathOf(loop));
#endif

    const struct {
        const char* name;
        std::string path;
        StreamMode mode;
        std::uint16_t status;
    } cases[] = {
        {"missing file", dir.file("missing.txt"), StreamMode::reading, 2},
        {"missing folder, reading", dir.file("missing/file.txt"), StreamMode::reading, 3},
        {"missing folder, writing", dir.file("missing/file.txt"), StreamMode::writing, 3},
        {"file as a folder, reading", file + "/inner.txt", StreamMode::reading, 3},
        {"file as a folder, writing", file + "/inner.txt", StreamMode::writing, 3},
        {"folder, reading", folder, StreamMode::reading, 5},
        {"folder, writing", folder, StreamMode::writing, 5},
#ifndef _WIN32
        {"name too long, reading", dir.file(repeated(300, 'n')), StreamMode::reading, 206},
        {"name too long, writing", dir.file(repeated(300, 'n')), StreamMode::writing, 206},
        {"link to itself, reading", loop, StreamMode::reading, 1921},
        {"link to itself, writing", loop, StreamMode::writing, 1921},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream& stream = bound(c.path);
        if (c.mode == StreamMode::reading)
            openForReading(stream);
        else
            openForWriting(stream);
        EXPECT_EQ(takeStatus(), c.status);
        EXPECT_EQ(stream.mode, StreamMode::closed);
        EXPECT_EQ(stream.handle.value, OsHandle{}.value) << "no handle is held";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    EXPECT_EQ(readFile(file), "content");
}

TEST_F(Streams, ReadOnlyFileRefusedForWriting) {
    const std::string name = dir.file("read-only.txt");
    writeFile(name, "content");
    ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
#ifdef _WIN32
    if (test_support::opensForWriting(name)) GTEST_SKIP() << "read-only files are writable here (Wine run by root)";
    openForWriting(bound(name));
    EXPECT_EQ(takeStatus(), io::accessDenied);
#else
    // Root may write any file: the opening is tried by a user whom the
    // permissions refuse, in a child process of its own.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    test_support::handToUnprivilegedUser(dir.path());
    EXPECT_EXIT(
        {
            if (!test_support::becomeUnprivilegedUser()) std::_Exit(120);
            TextStream stream;
            bindName(stream, name);
            openForWriting(stream);
            std::_Exit(takeStatus());
        },
        testing::ExitedWithCode(5), "");
#endif
    EXPECT_EQ(readFile(name), "content");
}

TEST_F(Streams, FileHeldByAStreamCannotBeOpenedAgainUnderAnyName) {
    const std::string original = dir.file("held.txt");
    const std::string hard = dir.file("hard.txt");
    writeFile(original, "keep me");
    std::filesystem::create_hard_link(original, hard);
#ifdef _WIN32
    // The spellings that Windows takes for the same file.
    std::string slashes = original;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    const std::vector<std::string> names{original, hard, dir.file("HELD.TXT"), slashes, dir.file("none\\..\\held.txt")};
#else
    const std::string symbolic = dir.file("symbolic.txt");
    ASSERT_EQ(::symlink(original.c_str(), symbolic.c_str()), 0);
    const std::vector<std::string> names{original, hard, symbolic};
#endif

    TextStream& holder = reader(original);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TextStream& other = bound(name);
        openForWriting(other);
        EXPECT_EQ(takeStatus(), io::accessDenied);
        EXPECT_EQ(other.mode, StreamMode::closed);
        openForReading(other);
        EXPECT_EQ(takeStatus(), io::accessDenied);
    }

    // Closing drops the hold, and a writer then holds the file in turn.
    close(holder);
    EXPECT_EQ(takeStatus(), 0);
    EXPECT_EQ(readFile(original), "keep me");
    TextStream& output = writer(hard);
    openForReading(bound(names.back()));
    EXPECT_EQ(takeStatus(), io::accessDenied);
    close(output);
    EXPECT_EQ(takeStatus(), 0);
}

// A file opened for writing keeps its bytes until the first write-out, or
// the close when nothing was written: a run that stops before loses none.
TEST_F(Streams, FileIsEmptiedAtItsFirstWriteOut) {
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "written" : "closed unwritten");
        const std::string name = dir.file("out" + std::to_string(streams.size()));
        writeFile(name, std::string(1000, 'x'));
        TextStream& stream = writer(name);
        EXPECT_EQ(bytesIn(name), 1000u);
        if (writes) {
            write(stream, "ab", 0);
            EXPECT_EQ(bytesIn(name), 1000u);
            writeOut(stream);
            EXPECT_EQ(takeStatus(), 0);
            EXPECT_EQ(bytesIn(name), 2u);
        }
        close(stream);
        EXPECT_EQ(takeStatus(), 0);
        EXPECT_EQ(readFile(name), writes ? "ab" : "");
    }
}

// A file opened for update is read, turned back to its start and written
// through the one handle; a file that the stream may not write is refused
// and left whole.
TEST_F(Streams, RewoundStreamWritesTheFileItRead) {
    const std::string name = dir.file("held.txt");
    writeFile(name, "first text");
    TextStream& stream = bound(name);
    openForUpdate(stream);
    ASSERT_EQ(takeStatus(), 0);
    EXPECT_TRUE(stream.writable);
    EXPECT_EQ(readLine(stream, 255).view(), "first text");
    rewindAndTurn(stream, StreamMode::writing);
    ASSERT_EQ(takeStatus(), 0);
    EXPECT_EQ(bytesIn(name), 10u);
    write(stream, "new", 0);
    rewindAndTurn(stream, StreamMode::reading);
    ASSERT_EQ(takeStatus(), 0);
    EXPECT_EQ(readLine(stream, 255).view(), "new");
    close(stream);
    EXPECT_EQ(takeStatus(), 0);

    TextStream& readOnly = reader(name);
    rewindAndTurn(readOnly, StreamMode::writing);
    EXPECT_EQ(takeStatus(), io::accessDenied);
    EXPECT_EQ(readOnly.mode, StreamMode::reading);
    close(readOnly);
    EXPECT_EQ(takeStatus(), 0);
    EXPECT_EQ(readFile(name), "new");
}

// The platform empties a file wherever its handle stands, on every system.
TEST_F(Streams, EmptyingIgnoresWhereTheHandleStands) {
    const std::string name = dir.file("emptied.txt");
    OsHandle handle{};
    ASSERT_EQ(platform::openForWriting(name, handle), io::none);
    const unsigned char bytes[] = {'a', 'b', 'c'};
    int written = 0;
    ASSERT_EQ(platform::writeAll(handle, bytes, 3, written), io::none);
    EXPECT_EQ(platform::emptyFile(handle), io::none);
    EXPECT_EQ(bytesIn(name), 0u);
    EXPECT_EQ(platform::closeHandle(handle), io::none);
}

// The name a stream was opened by must still lead to its file. (Windows
// renames no file that a stream holds.)
TEST_F(Streams, NameCheckFollowsTheFileNotTheName) {
#ifdef _WIN32
    GTEST_SKIP() << "a held file cannot be renamed on Windows";
#endif
    const std::string name = dir.file("named.txt");
    const std::string moved = dir.file("moved.txt");
    TextStream& stream = writer(name);
    checkName(stream);
    EXPECT_EQ(takeStatus(), 0);
    std::filesystem::rename(test_support::pathOf(name), test_support::pathOf(moved));
    checkName(stream);
    EXPECT_EQ(takeStatus(), io::accessDenied) << "renamed away";
    writeFile(name, "another file");
    checkName(stream);
    EXPECT_EQ(takeStatus(), io::accessDenied) << "another file under the name";
    close(stream);
    EXPECT_EQ(takeStatus(), 0);
}

TEST_F(Streams, FullDeviceFailsAtTheWriteOut) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full on Windows; the end-to-end tests fill a small disk";
#endif
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TextStream& stream = writer("/dev/full");
    write(stream, "abc", 0);
    EXPECT_EQ(takeStatus(), 0) << "the bytes only wait in the buffer";
    endWrite(stream);  // a device is written out at every statement end
    EXPECT_EQ(takeStatus(), io::diskWriteError);
    close(stream);
    EXPECT_EQ(takeStatus(), 0);
}

// A write-out that fails inside a put: the status is 101 and stays so, and
// what the put leaves behind the gap never reaches the file, not even at the
// close.
TEST_F(Streams, FailedWriteOutInsideAPutKeeps101AndACleanBeginning) {
#ifdef _WIN32
    GTEST_SKIP() << "no limit on the size of a file on Windows; the end-to-end tests fill a small disk";
#else
    const std::string name = dir.file("out.txt");
    TextStream& stream = writer(name);
    std::string text;
    for (std::size_t i = 0; i < 2 * fileBuffer + 88; ++i) text += static_cast<char>('a' + i % 26);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = fileBuffer + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    write(stream, text, 0);
    const io::Status afterPut = takeStatus();
    close(stream);
    const io::Status afterClose = takeStatus();
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(afterPut, io::diskWriteError);
    EXPECT_EQ(afterClose, 0);
    EXPECT_EQ(readFile(name), text.substr(0, fileBuffer + 100))
        << "bytes behind a failed write-out are dropped, not written after a gap";
#endif
}

TEST_F(Streams, EmptyNameIsAStandardStreamThatCloseLeavesOpen) {
    TextStream& input = reader("");
    close(input);
    TextStream& output = writer("");
    close(output);
    EXPECT_EQ(takeStatus(), 0);
#ifdef _WIN32
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(::GetStdHandle(STD_INPUT_HANDLE), &flags));
    EXPECT_TRUE(::GetHandleInformation(::GetStdHandle(STD_OUTPUT_HANDLE), &flags));
#else
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
#endif
}

#ifdef _WIN32
// GoogleTest reads what a death test wrote in text mode, which turns CR LF into LF.
constexpr std::string_view capturedLineEnd = "\n";
#else
constexpr std::string_view capturedLineEnd = "\r\n";
#endif

// The fatal report as a death test sees it.
class FatalReport : public testing::MatcherInterface<const std::string&> {
public:
    FatalReport(unsigned number, std::vector<std::string> callers) : number_(number), callers_(std::move(callers)) {}

    bool MatchAndExplain(const std::string& output, testing::MatchResultListener* listener) const override {
        const testing::AssertionResult matches =
            test_support::isFatalReport(output, number_, capturedLineEnd, callers_);
        *listener << matches.message();
        return static_cast<bool>(matches);
    }
    void DescribeTo(std::ostream* os) const override {
        *os << "is a fatal report starting " << test_support::fatalReportStart(number_);
    }

private:
    unsigned number_;
    std::vector<std::string> callers_;
};

testing::Matcher<const std::string&> isFatalReport(unsigned number, std::vector<std::string> callers = {}) {
    return testing::MakeMatcher(new FatalReport(number, std::move(callers)));
}

// Death tests see standard error only; the report goes there instead (on
// Windows dup2 moves the standard handle too).
void standardOutputToError() { ::dup2(2, 1); }

using StreamsDeathTest = Streams;

TEST_F(StreamsDeathTest, CheckStatusStopsWithTheReportAndTheLowByte) {
    const struct {
        std::uint16_t number;
        int exitStatus;
    } cases[] = {
        {101, 101}, {267, 11}, {512, 255},  // a low byte of 0 would read as success
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EXIT(
            {
                standardOutputToError();
                IoStatus = static_cast<io::Status>(c.number);
                checkStatus();
            },
            testing::ExitedWithCode(c.exitStatus), isFatalReport(c.number));
    }
}

// A known chain of calls, each inner link noting where it returns to; no
// call may be a tail call, which would leave its caller's frame out.
const void* chainReturns[2];

[[gnu::noinline]] void checkAtChainEnd() {
    chainReturns[0] = __builtin_return_address(0);
    checkStatus();
    asm volatile("");
}

[[gnu::noinline]] void chainMiddle() {
    chainReturns[1] = __builtin_return_address(0);
    checkAtChainEnd();
    asm volatile("");
}

[[gnu::noinline]] void chainStart() {
    chainMiddle();
    asm volatile("");
}

// The callers named are the chain's return addresses, innermost first, and
// not the failing check itself again.
TEST_F(StreamsDeathTest, ReportNamesTheCallersOfTheFailingCheck) {
    chainStart();
    std::vector<std::string> callers;
    for (const void* address : chainReturns) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(platform::codeOffset(address)));
        callers.emplace_back(digits);
    }
    EXPECT_EXIT(
        {
            standardOutputToError();
            IoStatus = io::diskWriteError;
            chainStart();
        },
        testing::ExitedWithCode(101), isFatalReport(101, callers));
}

// Standard output whose reader has gone takes no report line: the stop goes
// on and ends with the failure's own number, not the report's.
TEST_F(StreamsDeathTest, ReportThatCannotBeWrittenKeepsTheExitStatus) {
    EXPECT_EXIT(
        {
            int gone[2];
#ifdef _WIN32
            if (::_pipe(gone, 256, O_BINARY) != 0 || ::dup2(gone[1], 1) < 0) std::abort();
#else
            if (::pipe(gone) != 0 || ::dup2(gone[1], 1) < 0) std::abort();
#endif
            ::close(gone[0]);
            IoStatus = static_cast<io::Status>(267);
            checkStatus();
        },
        testing::ExitedWithCode(11), testing::Eq(std::string()));
}

TEST_F(StreamsDeathTest, UntakenOpeningFailureSilencesTheConsoleAndStopsAtTheNextCheck) {
    const std::string missing = dir.file("missing.txt");
    EXPECT_EXIT(
        {
            standardOutputToError();
            TextStream stream;
            bindName(stream, missing);
            openForReading(stream);
            write(consoleOutput(), "never shown", 0);
            writeLine(consoleOutput());
            checkStatus();
        },
        testing::ExitedWithCode(2), isFatalReport(2));
}

}  // namespace
