#include "encoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "shuffle.h"
#include "streams/console_text.h"
#include "streams/text_stream.h"

namespace {

constexpr unsigned char firstLetter = 192;
constexpr std::size_t maxWordLetters = 0x7FFFFFFF;

bool isLetter(unsigned char byte) { return byte >= firstLetter; }

constexpr auto slack = static_cast<std::size_t>(TextStream::slack);

// One piece (a word and the separator after it) as one polled write
// statement; false when it did not reach the destination. The slack bytes
// behind the piece must be readable.
[[gnu::always_inline]] inline bool writePiece(TextStream& destination, std::span<const unsigned char> piece) {
    writeShort(destination, piece);
    endWrite(destination);
    return takeStatus() == 0;
}

// The same for a piece held in `piece`, which keeps slack bytes behind it.
bool writeHeldPiece(TextStream& destination, GrowBuffer<unsigned char>& piece) {
    piece.reserveMore(slack);
    return writePiece(destination, {piece.data(), piece.size()});
}

void checkWordFits(const GrowBuffer<unsigned char>& word, std::size_t moreLetters) {
    if (moreLetters > maxWordLetters - word.size()) [[unlikely]]
        fatalStop(GrowBuffer<unsigned char>::outOfMemory);
}

// Bytes of the source's buffer, whose slack may be read, copied in
// fixed-size steps that may run into slack that `word` keeps for it.
void appendBuffered(GrowBuffer<unsigned char>& word, std::span<const unsigned char> bytes) {
    word.reserveMore(bytes.size() + slack);
    unsigned char* end = word.data() + word.size();
    for (std::size_t copied = 0; copied < bytes.size(); copied += slack)
        std::memcpy(end + copied, bytes.data() + copied, slack);
    word.resize(word.size() + bytes.size());
}

// Shuffles the word that `piece` holds before its last byte, writes the
// piece and empties it; false when it did not reach the destination.
bool finishPiece(TextStream& destination, GrowBuffer<unsigned char>& piece, RandomSource& random,
                 ShuffleScratch& scratch) {
    shuffleWord(piece.data(), piece.size() - 1, random, scratch);
    const bool written = writeHeldPiece(destination, piece);
    piece.clear();
    return written;
}

// Which of the 32 bytes at `bytes` are separators, one bit each. A letter
// has both top bits set; eight of those bits at a time are gathered into a
// byte by one multiplication, so the scan makes no branch per byte.
std::uint32_t separatorBits(const unsigned char* bytes) {
    static_assert(std::endian::native == std::endian::little);
    std::uint32_t letters = 0;
    for (int part = 0; part < 4; ++part) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, bytes + part * 8, 8);
        const std::uint64_t tops = (eight & (eight << 1) & 0x8080808080808080u) >> 7;
        letters |= static_cast<std::uint32_t>((tops * 0x0102040810204080u) >> 56) << (part * 8);
    }
    return ~letters;
}

// Most of the text passes here, straight from the source's buffer: every
// piece that ends in it, the first one after the letters that `word` holds
// from before. The letters of a word that runs on past the buffer stay in
// `word`. False when a piece did not reach the destination.
bool encodeBuffered(TextStream& source, TextStream& destination, GrowBuffer<unsigned char>& word,
                    RandomSource& random, ShuffleScratch& scratch) {
    static_assert(slack >= 32);
    const std::span<const unsigned char> ahead = bufferedText(source);
    std::size_t start = 0;
    for (std::size_t block = 0; block < ahead.size(); block += 32) {
        // Bytes past the text (a byte 26, older data, the slack) are masked off.
        std::uint32_t separators = separatorBits(ahead.data() + block);
        if (ahead.size() - block < 32) separators &= (std::uint32_t{1} << (ahead.size() - block)) - 1;
        for (; separators != 0; separators &= separators - 1) {
            const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(separators));
            const std::span<const unsigned char> piece = ahead.subspan(start, at + 1 - start);
            start = at + 1;
            bool written = false;
            if (word.size() == 0 && piece.size() <= slack) {
                // A whole short piece is shuffled in a copy of its own.
                unsigned char held[slack];
                std::memcpy(held, piece.data(), slack);
                shuffleWord(held, piece.size() - 1, random, scratch);
                written = writePiece(destination, {held, piece.size()});
            } else {
                checkWordFits(word, piece.size() - 1);
                appendBuffered(word, piece);
                written = finishPiece(destination, word, random, scratch);
            }
            if (!written) {
                consume(source, start);
                return false;
            }
        }
    }
    checkWordFits(word, ahead.size() - start);
    appendBuffered(word, ahead.subspan(start));
    consume(source, ahead.size());
    return true;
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
            if (!writeHeldPiece(destination, piece)) return false;
            piece.clear();
        }
    }
    return piece.size() == 0 || writeHeldPiece(destination, piece);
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
                         TextEnd textEnd, const pick_tree::Picker& picker) {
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
    scratch.pick = picker.pick;
    for (;;) {
        if (!encodeBuffered(source, destination, piece, random, scratch))
            return failWrite(source, destination, destinationName);
        // The buffer is used up, or the text ends: one byte the usual way.
        const bool end = atEnd(source);
        checkStatus();
        if (end) break;
        const unsigned char byte = readByte(source);
        checkStatus();
        if (isLetter(byte)) {
            checkWordFits(piece, 1);
            piece.push(byte);
            continue;
        }
        piece.push(byte);
        if (!finishPiece(destination, piece, random, scratch)) return failWrite(source, destination, destinationName);
    }
    if (piece.size() != 0) {
        shuffleWord(piece.data(), piece.size(), random, scratch);
        if (!writeHeldPiece(destination, piece)) return failWrite(source, destination, destinationName);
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
