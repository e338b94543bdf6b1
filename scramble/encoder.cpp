#include "encoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "letter_scan.h"
#include "utf8_letters.h"
#include "streams/console_text.h"
#include "streams/text_stream.h"

namespace {

constexpr std::size_t maxWordLetters = 0x7FFFFFFF;
constexpr auto slack = static_cast<std::size_t>(TextStream::slack);
// Bytes whose letter-or-separator test is made at once.
constexpr std::size_t scanStep = letterScanWidth;

// The word in progress: the letters read since the last separator. Once a
// separator is appended it is the output piece.
using WordBuffer = std::vector<unsigned char>;

// Ends a write statement; false when its bytes did not reach the destination.
[[gnu::always_inline]] inline bool endStatement(TextStream& destination) {
    endWrite(destination);
    // The status is taken only when there is one: storing the 0 again once
    // a piece costs measurably.
    if (IoStatus == 0) [[likely]]
        return true;
    takeStatus();
    return false;
}

// Emits one piece from the word buffer: the word that its first `letters`
// bytes hold and what ends it (a separator, or nothing after the last word).
// False when the piece did not reach the destination.
bool emitWord(TextStream& destination, WordBuffer& word, std::size_t letters, WordShuffler& shuffler) {
    shuffleWord(word.data(), letters, shuffler);
    write(destination, {reinterpret_cast<const char*>(word.data()), word.size()}, 0);
    return endStatement(destination);
}

void append(WordBuffer& word, std::span<const unsigned char> bytes) {
    if (bytes.size() > maxWordLetters - word.size()) [[unlikely]]
        fatalStop(io::notEnoughMemory);
    word.insert(word.end(), bytes.begin(), bytes.end());
}

// A piece that ends in the source's buffer after the letters that `word`
// holds from before, or one too long for a copy of its own. Out of line, so
// that the loop over the short pieces stays tight.
[[gnu::noinline]] bool emitJoinedPiece(TextStream& destination, WordBuffer& word, std::span<const unsigned char> piece,
                                       WordShuffler& shuffler) {
    append(word, piece);
    const bool written = emitWord(destination, word, word.size() - 1, shuffler);
    word.clear();
    return written;
}

// A piece that ends in the source's buffer. Most are short and begin there
// too: such a piece is shuffled in a copy of its own, taken and written as
// fixed-size copies that the slack behind both buffers allows.
[[gnu::always_inline]] inline bool emitBufferedPiece(TextStream& destination, WordBuffer& word,
                                                     std::span<const unsigned char> piece, WordShuffler& shuffler) {
    if (!word.empty() || piece.size() > slack) [[unlikely]]
        return emitJoinedPiece(destination, word, piece, shuffler);
    unsigned char held[slack];
    std::memcpy(held, piece.data(), slack);
    shuffleWord(held, piece.size() - 1, shuffler);
    writeShort(destination, {held, piece.size()});
    return endStatement(destination);
}

// The run of text that the source holds in its buffer: every piece that
// ends in it is emitted, the first one after the letters that `word` holds
// from the runs before; the letters of a word that goes on past the run stay
// in `word`. False when a piece did not reach the destination.
bool encodeRun(TextStream& source, TextStream& destination, WordBuffer& word, WordShuffler& shuffler) {
    static_assert(slack >= scanStep);
    const std::span<const unsigned char> run = bufferedText(source);
    std::size_t start = 0;
    for (std::size_t step = 0; step < run.size(); step += scanStep) {
        // Letter or separator. Bytes past the run (a byte 26, older data, the
        // slack) are masked off.
        std::uint32_t separators = separatorBits(run.data() + step);
        if (run.size() - step < scanStep) separators &= (std::uint32_t{1} << (run.size() - step)) - 1;
        for (; separators != 0; separators &= separators - 1) {
            const std::size_t at = step + static_cast<std::size_t>(std::countr_zero(separators));
            const std::span<const unsigned char> piece = run.subspan(start, at + 1 - start);
            start = at + 1;
            if (!emitBufferedPiece(destination, word, piece, shuffler)) {
                consume(source, start);
                return false;
            }
        }
    }
    append(word, run.subspan(start));
    consume(source, run.size());
    return true;
}

// Everything from the first byte 26 on, unchanged, as it stands in the
// source's buffer.
bool copyRest(TextStream& source, TextStream& destination) {
    readPastEndOfText(source);
    for (;;) {
        const bool end = atEnd(source);
        checkStatus();
        if (end) return true;
        const std::span<const unsigned char> run = bufferedText(source);
        write(destination, {reinterpret_cast<const char*>(run.data()), run.size()}, 0);
        if (!endStatement(destination)) return false;
        consume(source, run.size());
    }
}

// A UTF-8 text, run by run: every letter is gathered into `word` as its code
// page byte, and the shuffled word goes out again as two bytes a letter. A
// lead byte at a run's end waits in `lead` for the byte after it. What a run
// makes goes out as one write statement.
struct Utf8Words {
    std::vector<unsigned char> word;
    std::vector<unsigned char> out;  // its first `made` bytes are what the run made
    std::size_t made = 0;
    unsigned char lead = 0;
};

// The word of `letters` code page letters at `word`, shuffled, as UTF-8 at
// `to`; gives where it ends.
unsigned char* putWord(unsigned char* word, std::size_t letters, unsigned char* to, WordShuffler& shuffler) {
    shuffleWord(word, letters, shuffler);
    for (std::size_t i = 0; i < letters; ++i) {
        *to++ = utf8_letters::leadOf(word[i]);
        *to++ = utf8_letters::nextOf(word[i]);
    }
    return to;
}

// Works through raw pointers held in locals: a byte stored through a
// vector would make the compiler read the vectors' ends again after it.
void encodeUtf8Run(Utf8Words& words, std::span<const unsigned char> run, WordShuffler& shuffler) {
    // A byte in is a byte out, but for the lead byte and the letters held from before.
    const std::size_t room = run.size() + 1 + 2 * words.word.size();
    if (words.out.size() < room) words.out.resize(room);
    const std::size_t held = words.word.size();
    words.word.resize(held + run.size() / 2 + 1);
    unsigned char* const word = words.word.data();
    unsigned char* letter = word + held;
    unsigned char* const start = words.out.data();
    unsigned char* to = start;
    const unsigned char* const bytes = run.data();
    const std::size_t size = run.size();
    std::size_t i = 0;
    if (words.lead != 0) {
        if (utf8_letters::isLetter(words.lead, bytes[0])) {
            *letter++ = utf8_letters::toCodePage(words.lead, bytes[0]);
            i = 1;
        } else {
            to = putWord(word, static_cast<std::size_t>(letter - word), to, shuffler);
            letter = word;
            *to++ = words.lead;
        }
        words.lead = 0;
    }
    for (; i < size; ++i) {
        const unsigned char byte = bytes[i];
        if (utf8_letters::mayLead(byte)) {
            if (i + 1 == size) {
                words.lead = byte;
                break;
            }
            if (utf8_letters::isLetter(byte, bytes[i + 1])) {
                *letter++ = utf8_letters::toCodePage(byte, bytes[i + 1]);
                ++i;
                continue;
            }
        }
        if (letter != word) {
            to = putWord(word, static_cast<std::size_t>(letter - word), to, shuffler);
            letter = word;
        }
        *to++ = byte;
    }
    words.word.resize(static_cast<std::size_t>(letter - word));
    words.made = static_cast<std::size_t>(to - start);
}

bool writeMade(TextStream& destination, Utf8Words& words) {
    if (words.made == 0) return true;
    write(destination, {reinterpret_cast<const char*>(words.out.data()), words.made});
    words.made = 0;
    return endStatement(destination);
}

bool encodeUtf8(TextStream& source, TextStream& destination, WordShuffler& shuffler) {
    // UTF-8 texts have no end mark: a byte 26 is a byte.
    readPastEndOfText(source);
    Utf8Words words;
    for (;;) {
        const bool end = atEnd(source);
        checkStatus();
        if (end) break;
        const std::span<const unsigned char> run = bufferedText(source);
        encodeUtf8Run(words, run, shuffler);
        consume(source, run.size());
        if (!writeMade(destination, words)) return false;
    }
    // The last word; a lead byte with nothing after it is no letter.
    words.out.resize(2 * words.word.size() + 1);
    unsigned char* to = putWord(words.word.data(), words.word.size(), words.out.data(), shuffler);
    if (words.lead != 0) *to++ = words.lead;
    words.made = static_cast<std::size_t>(to - words.out.data());
    return writeMade(destination, words);
}

// A text of the code pages, as the encoder's pieces.
bool encodeCodePages(TextStream& source, TextStream& destination, WordShuffler& shuffler, TextEnd textEnd) {
    WordBuffer word;
    for (;;) {
        // The end test, which refills the buffer once it is used up. When it
        // passes, the next byte is buffered and not a byte 26, so the run is
        // never empty.
        const bool end = atEnd(source);
        checkStatus();
        if (end) break;
        if (!encodeRun(source, destination, word, shuffler)) return false;
    }
    // The last word, with nothing after it.
    if (!word.empty() && !emitWord(destination, word, word.size(), shuffler)) return false;
    return textEnd == TextEnd::dropRest || copyRest(source, destination);
}

}  // namespace

void reportUnreadable(std::string_view name) {
    writeMessage({consoleText<"Ошибка открытия файла. Файл ">(), name, consoleText<" не существует.">()});
}

void reportUnwritable(std::string_view name) {
    writeMessage({consoleText<"Невозможно открыть файл ">(), name, consoleText<" для записи">()});
}

bool encodeText(TextStream& source, TextStream& destination, WordShuffler& shuffler, TextEnd textEnd, TextForm form) {
    writeMessage({consoleText<"Файл ">(), source.name, consoleText<" загружен. Идет кодировка...">()});
    const bool encoded = form == TextForm::utf8 ? encodeUtf8(source, destination, shuffler)
                                                : encodeCodePages(source, destination, shuffler, textEnd);
    if (!encoded) return false;
    // The text has left our buffer, into the file that the name still leads to.
    writeOut(destination);
    if (takeStatus() != 0) return false;
    checkName(destination);
    return takeStatus() == 0;
}

bool closeWritten(TextStream& destination) {
    if (destination.mode == StreamMode::closed) return true;
    close(destination);
    return takeStatus() == 0;
}

void reportWriteFailure(std::string_view name) { writeMessage({consoleText<"Ошибка записи в файл ">(), name}); }

void reportSuccess(std::string_view destinationName) {
    writeMessage({});
    writeMessage({consoleText<"Кодировка успешно завершена. Новый вариант текста помещен в файл ">(), destinationName});
}

ModeOutcome encodeFile(std::string_view sourceName, std::string_view destinationName, WordShuffler shuffler,
                       TextEnd textEnd, TextForm form) {
    TextStream source;
    TextStream destination;
    bindName(source, sourceName);
    bindName(destination, destinationName);
    openForReading(source);
    if (takeStatus() != 0) {
        reportUnreadable(sourceName);
        return ModeOutcome::openFailed;
    }
    openForWriting(destination);
    if (takeStatus() != 0) {
        reportUnwritable(destinationName);
        close(source);
        checkStatus();
        return ModeOutcome::openFailed;
    }
    // Some file systems report a lost write only at the close: success is
    // announced after it.
    const bool written = encodeText(source, destination, shuffler, textEnd, form) && closeWritten(destination);
    if (written)
        reportSuccess(destinationName);
    else
        reportWriteFailure(destinationName);
    close(source);
    checkStatus();
    closeWritten(destination);
    return written ? ModeOutcome::done : ModeOutcome::writeFailed;
}
