/*
 * Moves text between callers and the platform layer's handles through one active buffer per
 * stream, which serves reading or writing according to the mode. When reading, refill loads it and
 * position advances towards fill; when writing, put appends at position, and drain hands the
 * waiting bytes to the system and starts again at 0. A stream is normally named by bindName,
 * opened, used and closed, and keeps its name for another opening. Failures are latched in the
 * shared IoStatus, so opening, reading, writing and closing do nothing more until a caller takes
 * the status.
 */
#include "text_stream.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

constexpr unsigned char carriageReturn = 13;
constexpr unsigned char lineFeed = 10;

// Sets the status for a stream in the wrong mode; true when it may go on.
bool usableFor(TextStream& stream, StreamMode wanted) {
    if (IoStatus != 0) return false;
    if (stream.mode == wanted) return true;
    if (stream.mode == StreamMode::closed)
        IoStatus = io::fileNotOpen;
    else
        IoStatus = wanted == StreamMode::reading ? io::notOpenForInput : io::notOpenForOutput;
    return false;
}

// Overwrites the whole buffer, so it may run only once position has reached fill; unread bytes
// would be lost. After a failed read that brought no bytes, haveByte answers false just as at the
// end of the data, and only IoStatus tells the two apart.
void refill(TextStream& stream) {
    int bytesRead = 0;
    const io::Status status = platform::readSome(stream.handle, stream.buffer, stream.capacity, bytesRead);
    stream.position = 0;
    stream.fill = bytesRead;
    const auto* textEnd = static_cast<const unsigned char*>(
        std::memchr(stream.buffer, TextStream::endOfText, static_cast<std::size_t>(bytesRead)));
    // Index of the first end-of-text byte, or the fill if there is none: with the mark third of
    // four bytes this is 2, without one it is 4.
    stream.textEnd = textEnd == nullptr ? bytesRead : static_cast<std::int32_t>(textEnd - stream.buffer);
    if (status != 0) IoStatus = status;
}

// Makes a byte available if the data has one; false at the end of the data.
bool haveByte(TextStream& stream) {
    if (stream.position < stream.fill) return true;
    // The end of the data is not remembered: another call at the end asks the system again.
    refill(stream);
    return stream.position < stream.fill;
}

// Valid only after haveByte has answered true; otherwise the byte at position is stale or outside
// the data.
bool atEndOfText(const TextStream& stream) {
    return stream.stopAtEndOfText && stream.buffer[stream.position] == TextStream::endOfText;
}

// The emptying is part of the first write-out, and fails as a write-out
// does. It would leave old bytes behind the start: nothing may follow.
void emptyIfPending(TextStream& stream) {
    if (!stream.emptyPending) return;
    // Cleared before the attempt, so the emptying is tried once; if it fails, writeOutFailed keeps
    // drain from writing.
    stream.emptyPending = false;
    if (platform::emptyFile(stream.handle) != 0) {
        IoStatus = io::diskWriteError;
        stream.writeOutFailed = true;
    }
}

void drain(TextStream& stream) {
    emptyIfPending(stream);
    // Nothing waiting: no system call (a zero-byte write can fail on a full device).
    if (stream.position == 0) return;
    if (!stream.writeOutFailed) {
        int bytesWritten = 0;
        const io::Status status = platform::writeAll(stream.handle, stream.buffer, stream.position, bytesWritten);
        if (status != 0) IoStatus = status;
        // A shortfall replaces whatever status the system gave, so a caller sees one number for a
        // write that did not fit. From then on drain drops its bytes until resetBuffer clears the
        // flag.
        if (bytesWritten < stream.position) {
            IoStatus = io::diskWriteError;
            stream.writeOutFailed = true;
        }
    }
    // Reset after a failure too: put relies on regaining room here, or its loop would never end.
    stream.position = 0;
}

// With room for 2 bytes and 5 to write, it copies 2, drains, then copies 3. A buffer filled
// exactly is left full and drained when the next byte arrives, so position may equal capacity.
void put(TextStream& stream, const char* bytes, std::size_t count) {
    for (;;) {
        const auto room = static_cast<std::size_t>(stream.capacity - stream.position);
        const std::size_t now = std::min(room, count);
        std::memcpy(stream.buffer + stream.position, bytes, now);
        stream.position += static_cast<std::int32_t>(now);
        bytes += now;
        count -= now;
        if (count == 0) return;
        drain(stream);
    }
}

// A count of 40 goes out as 32 and then 8; zero or a negative count writes nothing.
void putSpaces(TextStream& stream, std::int64_t count) {
    static constexpr char spaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (; count > 0; count -= static_cast<std::int64_t>(sizeof spaces))
        put(stream, spaces, static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof spaces)));
}

// What a stream knows of its last file's bytes, forgotten.
void resetBuffer(TextStream& stream) {
    stream.position = 0;
    stream.fill = 0;
    stream.textEnd = 0;
    stream.flushEachStatement = false;
    stream.writeOutFailed = false;
    stream.emptyPending = false;
}

void useConsoleBuffer(TextStream& stream) {
    stream.buffer = stream.consoleBuffer;
    stream.capacity = TextStream::consoleBufferSize;
}

// Files and pipes get the large buffer, made at the first such opening (a
// run that cannot have it stops before it writes). A device keeps the small
// one: consoles have refused large writes.
void chooseBuffer(TextStream& stream) {
    if (platform::isCharacterDevice(stream.handle)) {
        useConsoleBuffer(stream);
        return;
    }
    // Allocated once and kept across closings. The slack lies beyond capacity, so neither refill
    // nor put counts on it.
    if (stream.fileBuffer.empty()) stream.fileBuffer.resize(TextStream::fileBufferSize + TextStream::slack);
    stream.buffer = stream.fileBuffer.data();
    stream.capacity = TextStream::fileBufferSize;
}

// A writing stream's settings for the handle it has just taken.
void startWriting(TextStream& stream) {
    stream.flushEachStatement = platform::isCharacterDevice(stream.handle);
    // Only a named file is emptied, and not before its first drain; standard output is used as it
    // is.
    stream.emptyPending = !stream.name.empty();
    stream.writable = true;
}

// An update opens in reading mode but asks for write access as well, so that rewindAndTurn can
// later turn the same handle to writing.
enum class Opening { reading, update, writing };

// A copy is opened like the file that `model` has open.
void open(TextStream& stream, Opening opening, EndOfText endOfText, const OsHandle* model = nullptr) {
    if (IoStatus != 0) return;
    if (stream.mode != StreamMode::closed) {
        close(stream);
        // A failed close leaves the old file in doubt: open nothing new.
        if (IoStatus != 0) return;
    }
    resetBuffer(stream);
    stream.stopAtEndOfText = endOfText == EndOfText::endsText;
    const StreamMode mode = opening == Opening::writing ? StreamMode::writing : StreamMode::reading;
    stream.mode = mode;
    stream.writable = false;
    io::Status status = io::none;
    if (stream.name.empty()) {
        stream.handle = mode == StreamMode::reading ? platform::standardInput() : platform::standardOutput();
        status = platform::holdStandard(stream.handle);
    } else if (opening == Opening::reading) {
        status = platform::openExisting(stream.name, stream.handle);
    } else if (opening == Opening::update) {
        status = platform::openForUpdate(stream.name, stream.handle, stream.writable);
    } else {
        status = model != nullptr ? platform::openCopy(stream.name, stream.handle, *model)
                                  : platform::openForWriting(stream.name, stream.handle);
    }
    if (status != 0) {
        IoStatus = status;
        // The mode was set before the handle was known to be good, so a refused opening must put
        // it back to closed.
        stream.mode = StreamMode::closed;
        stream.handle = {};
        return;
    }
    chooseBuffer(stream);
    if (mode == StreamMode::writing) startWriting(stream);
}

}  // namespace

// Drops the handle without closing it or writing out waiting bytes, so an open stream has to be
// closed first. The line end goes back to CR LF.
void bindName(TextStream& stream, std::string_view name) {
    stream.handle = {};
    stream.mode = StreamMode::closed;
    resetBuffer(stream);
    stream.lineEnd = "\r\n";
    stream.name.assign(name);
}

void openForReading(TextStream& stream, EndOfText endOfText) { open(stream, Opening::reading, endOfText); }
void openForWriting(TextStream& stream) { open(stream, Opening::writing, EndOfText::endsText); }
void openForUpdate(TextStream& stream, EndOfText endOfText) { open(stream, Opening::update, endOfText); }

// The model must be a different, open stream: open closes its target first, which would clear the
// handle that the model pointer refers to.
void openForWritingLike(TextStream& stream, const TextStream& model) {
    if (model.mode == StreamMode::closed) {
        if (IoStatus == 0) IoStatus = io::fileNotOpen;
        return;
    }
    open(stream, Opening::writing, EndOfText::endsText, &model.handle);
}

void rewindAndTurn(TextStream& stream, StreamMode mode) {
    if (IoStatus != 0) return;
    if (stream.mode == StreamMode::closed) {
        IoStatus = io::fileNotOpen;
        return;
    }
    // The empty name has no file to turn: the new mode's standard handle serves.
    if (stream.name.empty()) {
        // If the close fails, open sees the latched status and returns, leaving the stream closed.
        // The end-of-text setting survives close, so it can still be read for the reopening.
        close(stream);
        open(stream, mode == StreamMode::writing ? Opening::writing : Opening::reading,
             stream.stopAtEndOfText ? EndOfText::endsText : EndOfText::isData);
        return;
    }
    // Waiting bytes belong at the old place in the file, so they go out before the rewind.
    if (stream.mode == StreamMode::writing) drain(stream);
    if (IoStatus != 0) return;
    // A stream that was opened only for reading is refused here without being rewound, and stays
    // in its present mode.
    const io::Status status =
        mode == StreamMode::writing && !stream.writable ? io::accessDenied : platform::rewindFile(stream.handle);
    if (status != 0) {
        IoStatus = status;
        return;
    }
    // Bytes read ahead belong to the old place in the file and must not be used after the rewind.
    resetBuffer(stream);
    stream.mode = mode;
    if (mode == StreamMode::writing) startWriting(stream);
}

// Holds until the next opening, which sets the flag anew.
void readPastEndOfText(TextStream& stream) { stream.stopAtEndOfText = false; }

void checkName(const TextStream& stream) {
    if (IoStatus != 0 || stream.name.empty()) return;
    if (stream.mode == StreamMode::closed) {
        IoStatus = io::fileNotOpen;
        return;
    }
    if (const io::Status status = platform::leadsTo(stream.name, stream.handle)) IoStatus = status;
}

// Does nothing while a failure is latched, so the file stays open until the status is taken and
// close is called again. A failure in its own drain does not stop it: the handle is still given up
// and the stream ends closed.
void close(TextStream& stream) {
    if (IoStatus != 0) return;
    if (stream.mode == StreamMode::closed) {
        IoStatus = io::fileNotOpen;
        return;
    }
    const bool wasWriting = stream.mode == StreamMode::writing;
    // Even with nothing written, a file opened for writing ends up empty.
    if (wasWriting) drain(stream);
    if (platform::isStandardOrDevice(stream.handle)) {
        platform::releaseStandard(stream.handle);
    } else {
        const io::Status status = platform::closeHandle(stream.handle);
        // Some file systems report a lost write only when the file is closed.
        if (status != 0 && wasWriting && IoStatus == 0) IoStatus = io::diskWriteError;
    }
    stream.handle = {};
    stream.mode = StreamMode::closed;
    resetBuffer(stream);
}

namespace stream_detail {

bool atEndSlow(TextStream& stream) {
    if (!usableFor(stream, StreamMode::reading)) return true;
    if (!haveByte(stream)) return true;
    return atEndOfText(stream);
}

unsigned char readByteSlow(TextStream& stream) {
    if (!usableFor(stream, StreamMode::reading)) return 0;
    // The same value as a real end-of-text byte in the data, so a caller that must tell them apart
    // has to test for the end first.
    if (!haveByte(stream)) return TextStream::endOfText;
    return stream.buffer[stream.position++];
}

void writeSlow(TextStream& stream, std::string_view text, int width) {
    if (!usableFor(stream, StreamMode::writing)) return;
    // Signed 64-bit arithmetic lets a text wider than its field give a negative count: width 3 and
    // 5 bytes give -2, so no padding.
    putSpaces(stream, static_cast<std::int64_t>(width) - static_cast<std::int64_t>(text.size()));
    put(stream, text.data(), text.size());
}

}  // namespace stream_detail

// Leaves the line end unread for skipLine, and the rest of an overlong line for the next call. A
// maxLength of 300 is cut to 255, and a negative one gives an empty line.
ShortText readLine(TextStream& stream, int maxLength) {
    ShortText line;
    if (!usableFor(stream, StreamMode::reading)) return line;
    const int limit = std::clamp(maxLength, 0, ShortText::capacity);
    // The limit is tested first, so a line that is already full does not wait for more input.
    while (line.length < limit && haveByte(stream)) {
        const unsigned char byte = stream.buffer[stream.position];
        if (byte == carriageReturn || byte == lineFeed) break;
        line.bytes[line.length++] = static_cast<char>(byte);
        ++stream.position;
    }
    return line;
}

// Takes LF, CR or CR LF as one line end. An end-of-text byte that stops it stays unread, so the
// end test still finds it.
void skipLine(TextStream& stream) {
    if (!usableFor(stream, StreamMode::reading)) return;
    if (!haveByte(stream) || atEndOfText(stream)) return;
    for (;;) {
        const unsigned char byte = stream.buffer[stream.position++];
        if (byte == lineFeed) return;
        // Runs before the CR case because the LF of a pair may be in the next buffer load; the
        // refill makes it visible at the new position. A lone LF has already returned, without
        // asking for more input.
        if (!haveByte(stream) || atEndOfText(stream)) return;
        if (byte == carriageReturn) {
            if (stream.buffer[stream.position] == lineFeed) ++stream.position;
            return;
        }
    }
}

void writeLine(TextStream& stream) {
    if (!usableFor(stream, StreamMode::writing)) return;
    put(stream, stream.lineEnd.data(), stream.lineEnd.size());
    if (stream.flushEachStatement) drain(stream);
}

void stream_detail::endWriteSlow(TextStream& stream) { drain(stream); }

void writeOut(TextStream& stream) {
    if (!usableFor(stream, StreamMode::writing)) return;
    drain(stream);
}

void syncToDisk(TextStream& stream) {
    if (!usableFor(stream, StreamMode::writing)) return;
    // The system can sync only what it has been given, so the buffer goes out first, and a failed
    // write-out ends the call.
    drain(stream);
    if (IoStatus != 0) return;
    if (const io::Status status = platform::syncToDisk(stream.handle, stream.name)) IoStatus = status;
}

void openOnStandardOutput(TextStream& stream) {
    // Read before bindName, which would put CR LF in its place when the stream is the console's
    // own.
    const std::string_view lineEnd = consoleOutput().lineEnd;
    bindName(stream, "");
    stream.lineEnd = lineEnd;
    stream.mode = StreamMode::writing;
    stream.handle = platform::standardOutput();
    // Set even when standard output is a file or pipe, where startWriting would leave lines
    // waiting in the buffer.
    stream.flushEachStatement = true;
    // Avoids allocating the large file buffer, so the fatal stop can still report that memory has
    // run out.
    useConsoleBuffer(stream);
}
