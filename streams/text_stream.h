// The streams layer: buffered byte streams over named files, standard input
// and standard output, on top of the platform layer. Failures are latched in
// IoStatus (io_status.h), never thrown; the fatal stop ends the process.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console_text.h"
#include "io_status.h"
#include "platform/os_handle.h"
#include "platform/text_form.h"
#include "short_text.h"

enum class StreamMode : std::uint8_t { closed, reading, writing };

// What byte 26 is to a reader: the end of the text (atEnd and skipLine stop
// at it, bufferedText ends before it), or data like any other byte.
enum class EndOfText : std::uint8_t { endsText, isData };

struct TextStream {
    // Files and pipes move 64 KiB per system call, where a call can cost as
    // much as scrambling a kilobyte. Consoles and other devices keep 256
    // bytes, inside the stream, so that a fatal report needs no memory.
    static constexpr std::int32_t fileBufferSize = 64 * 1024;
    static constexpr std::int32_t consoleBufferSize = 256;
    // Bytes behind the buffer that a fixed-size copy may touch: the reader of
    // bufferedText may read them, writeShort may write them.
    static constexpr int slack = 32;
    static constexpr unsigned char endOfText = 26;

    OsHandle handle{};
    StreamMode mode = StreamMode::closed;
    std::int32_t position = 0;  // reading: next byte; writing: bytes waiting
    std::int32_t fill = 0;      // reading: valid bytes in buffer
    std::int32_t textEnd = 0;   // reading: where the first byte 26 of the buffer is, or fill
    bool flushEachStatement = false;
    // A write-out failed: later bytes would follow a gap, so they are dropped.
    bool writeOutFailed = false;
    // Reading: whether byte 26 ends the text (EndOfText), set by the opening.
    bool stopAtEndOfText = true;
    // Writing: the file is emptied at its first write-out, or at its close
    // if nothing was written, so a run that stops before leaves it whole.
    bool emptyPending = false;
    // The handle may write: a stream opened for writing, or for update on a
    // file that the user may write.
    bool writable = false;
    // What writeLine writes: CR LF, except on a console that speaks the
    // system's own line end.
    std::string_view lineEnd = "\r\n";
    std::string name;
    // Both zeroed once, so that a fixed-size read past the data never sees a
    // byte that nothing has written; the file buffer is made at the first
    // opening of a file or pipe and kept.
    std::vector<unsigned char> fileBuffer;
    unsigned char consoleBuffer[consoleBufferSize + slack] = {};
    unsigned char* buffer = consoleBuffer;
    std::int32_t capacity = consoleBufferSize;

    TextStream() = default;
    // The buffer may point into the stream itself.
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
};

void bindName(TextStream& stream, std::string_view name);
void openForReading(TextStream& stream, EndOfText endOfText = EndOfText::endsText);
void openForWriting(TextStream& stream);
// Opens for writing a file that must grant no more access than the file
// that `model` has open (a copy of it, say).
void openForWritingLike(TextStream& stream, const TextStream& model);
// Opens an existing file for reading, and for writing too where the user may
// write it, so that a rewind can turn the stream to writing it.
void openForUpdate(TextStream& stream, EndOfText endOfText = EndOfText::endsText);
void close(TextStream& stream);

// Turns an open stream back to its file's first byte, for reading or for
// writing, on the handle it holds; what waits to be written is written out
// first. A file turned to writing is emptied at its first write-out. A file
// that the stream cannot write is refused (accessDenied). On the empty name
// the stream takes the standard handle of the new mode instead.
void rewindAndTurn(TextStream& stream, StreamMode mode);
// Sets accessDenied unless the stream's name still leads to the file that
// it holds. The empty name always leads to the standard handles.
void checkName(const TextStream& stream);

// From here on, byte 26 is data to the reader: what follows the end of the
// text is read too.
void readPastEndOfText(TextStream& stream);

bool atEnd(TextStream& stream);
unsigned char readByte(TextStream& stream);
ShortText readLine(TextStream& stream, int maxLength);
void skipLine(TextStream& stream);

void write(TextStream& stream, std::string_view text, int width = 0);
void writeLine(TextStream& stream);
void endWrite(TextStream& stream);
// Hands whatever waits in the buffer to the operating system now, whether or
// not the stream flushes at statement ends.
void writeOut(TextStream& stream);
// Writes out what waits and makes the file, and its name in its folder,
// reach stable storage.
void syncToDisk(TextStream& stream);

// The stream that start-up opened for writing on standard output.
TextStream& consoleOutput();
// Sets up a stream that writes every statement to standard output at once,
// its lines ended as the console's are. Unlike an opening of the empty name
// it holds nothing: the console is shared with whoever else writes to it.
void openOnStandardOutput(TextStream& stream);

// Sets up the process's streams, once the platform's start-up has run; the
// console speaks `form`.
void startStreams(TextForm form);
[[noreturn]] void endProcess(int exitStatus);

// One console line made of the given pieces, spelled as the console speaks;
// every step is checked.
void writeMessage(std::initializer_list<ConsoleText> pieces);
// A console text right-aligned in a field of `width` characters, checked;
// no line end.
void writeField(ConsoleText text, int width);

// Out-of-line halves of the hot operations below.
namespace stream_detail {
bool atEndSlow(TextStream& stream);
unsigned char readByteSlow(TextStream& stream);
void writeSlow(TextStream& stream, std::string_view text, int width);
void endWriteSlow(TextStream& stream);
}  // namespace stream_detail

// Hot operations: the common case is a test and a copy.
inline bool atEnd(TextStream& stream) {
    if (IoStatus == 0 && stream.mode == StreamMode::reading && stream.position < stream.fill)
        return stream.stopAtEndOfText && stream.buffer[stream.position] == TextStream::endOfText;
    return stream_detail::atEndSlow(stream);
}

inline unsigned char readByte(TextStream& stream) {
    if (IoStatus == 0 && stream.mode == StreamMode::reading && stream.position < stream.fill)
        return stream.buffer[stream.position++];
    return stream_detail::readByteSlow(stream);
}

inline void write(TextStream& stream, std::string_view text, int width) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (IoStatus == 0 && stream.mode == StreamMode::writing && width <= size &&
        size <= stream.capacity - stream.position) {
        std::memcpy(stream.buffer + stream.position, text.data(), text.size());
        stream.position += static_cast<std::int32_t>(size);
        return;
    }
    stream_detail::writeSlow(stream, text, width);
}

// The bytes that readByte would hand out next without going to the file,
// for a reader that takes a run of them at once: up to the end of the buffer,
// or the end of the text. Empty when the next byte needs the slow path, which
// includes a reader that has read past a byte 26 with readByte. The
// TextStream::slack bytes behind its end may be read too.
inline std::span<const unsigned char> bufferedText(const TextStream& stream) {
    if (IoStatus != 0 || stream.mode != StreamMode::reading) return {};
    const std::int32_t end = stream.stopAtEndOfText ? stream.textEnd : stream.fill;
    if (stream.position >= end) return {};
    return {stream.buffer + stream.position, stream.buffer + end};
}

// Takes `count` bytes of bufferedText as read.
inline void consume(TextStream& stream, std::size_t count) { stream.position += static_cast<std::int32_t>(count); }

// write with width 0 for a text that points into memory whose
// TextStream::slack bytes behind the text's end may be read: a short one goes
// into the buffer as one fixed-size copy rather than a library call that
// branches on its length.
inline void writeShort(TextStream& stream, std::span<const unsigned char> text) {
    constexpr auto slack = static_cast<std::size_t>(TextStream::slack);
    if (IoStatus == 0 && stream.mode == StreamMode::writing && text.size() <= slack &&
        static_cast<std::int64_t>(text.size()) <= stream.capacity - stream.position) {
        std::memcpy(stream.buffer + stream.position, text.data(), slack);
        stream.position += static_cast<std::int32_t>(text.size());
        return;
    }
    write(stream, {reinterpret_cast<const char*>(text.data()), text.size()}, 0);
}

// The encoder ends a statement at every separator; a file is written out only
// when its buffer is full.
inline void endWrite(TextStream& stream) {
    if (stream.flushEachStatement) stream_detail::endWriteSlow(stream);
}
