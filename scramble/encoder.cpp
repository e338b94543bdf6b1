#include "encoder.h"

#include <cstdint>

#include "shuffle.h"
#include "streams/console_text.h"
#include "streams/text_stream.h"

namespace {

constexpr unsigned char firstLetter = 192;
constexpr std::size_t maxWordLetters = 0x7FFFFFFF;

bool isLetter(unsigned char byte) { return byte >= firstLetter; }

// One piece (a word and the separator after it) as one polled write
// statement; false when it did not reach the destination.
bool writePiece(TextStream& destination, const GrowBuffer<unsigned char>& piece) {
    write(destination, {reinterpret_cast<const char*>(piece.data()), piece.size()}, 0);
    endWrite(destination);
    return takeStatus() == 0;
}

// Everything from the first byte 26 on, unchanged.
bool copyRest(TextStream& source, TextStream& destination, GrowBuffer<unsigned char>& piece) {
    source.stopAtEndOfText = false;
    piece.clear();
    for (;;) {
        const bool end = atEnd(source);
        checkStatus();
        if (end) break;
        piece.push(readByte(source));
        checkStatus();
        if (piece.size() == TextStream::bufferSize) {
            if (!writePiece(destination, piece)) return false;
            piece.clear();
        }
    }
    return piece.size() == 0 || writePiece(destination, piece);
}

EncodeOutcome failWrite(TextStream& source, TextStream& destination, std::string_view destinationName) {
    writeMessage({cp866<"Ошибка записи в файл ">(), destinationName});
    close(source);
    checkStatus();
    close(destination);
    checkStatus();
    return EncodeOutcome::writeFailed;
}

}  // namespace

EncodeOutcome encodeFile(std::string_view sourceName, std::string_view destinationName, RandomSource& random,
                         TextEnd textEnd) {
    TextStream source;
    TextStream destination;
    bindName(source, sourceName);
    bindName(destination, destinationName);

    openForReading(source);
    if (takeStatus() != 0) {
        writeMessage({cp866<"Ошибка открытия файла. Файл ">(), sourceName, cp866<" не существует.">()});
        return EncodeOutcome::openFailed;
    }
    openForWriting(destination);
    if (takeStatus() != 0) {
        writeMessage({cp866<"Невозможно открыть файл ">(), destinationName, cp866<" для записи">()});
        close(source);
        checkStatus();
        return EncodeOutcome::openFailed;
    }
    writeMessage({cp866<"Файл ">(), sourceName, cp866<" загружен. Идет кодировка...">()});

    // The word in progress; a separator appended to it makes the output piece.
    GrowBuffer<unsigned char> piece;
    piece.reserve(TextStream::bufferSize);
    ShuffleScratch scratch;
    for (;;) {
        const bool end = atEnd(source);
        checkStatus();
        if (end) break;
        const unsigned char byte = readByte(source);
        checkStatus();
        if (isLetter(byte)) {
            if (piece.size() == maxWordLetters) [[unlikely]]
                fatalStop(GrowBuffer<unsigned char>::outOfMemory);
            piece.push(byte);
            continue;
        }
        shuffleWord(piece.data(), piece.size(), random, scratch);
        piece.push(byte);
        if (!writePiece(destination, piece)) return failWrite(source, destination, destinationName);
        piece.clear();
    }
    if (piece.size() != 0) {
        shuffleWord(piece.data(), piece.size(), random, scratch);
        if (!writePiece(destination, piece)) return failWrite(source, destination, destinationName);
    }
    if (textEnd == TextEnd::keepRest && !copyRest(source, destination, piece))
        return failWrite(source, destination, destinationName);
    // Success is announced only once the text has left our buffer.
    writeOut(destination);
    if (takeStatus() != 0) return failWrite(source, destination, destinationName);

    writeMessage({});
    writeMessage({cp866<"Кодировка успешно завершена. Новый вариант текста помещен в файл ">(), destinationName});
    close(source);
    checkStatus();
    close(destination);
    checkStatus();
    return EncodeOutcome::done;
}
