#include "in_place.h"

#include "streams/console_text.h"
#include "streams/text_stream.h"

namespace {

void copyLines(TextStream& source, TextStream& backup) {
    for (;;) {
        const bool end = atEnd(source);
        checkStatus();
        if (end) return;
        // A long line comes in pieces, so none of it is lost.
        for (;;) {
            const ShortText piece = readLine(source, ShortText::capacity);
            checkStatus();
            write(backup, piece.view(), 0);
            checkStatus();
            if (piece.length < ShortText::capacity) break;
        }
        skipLine(source);
        checkStatus();
        writeLine(backup);
        checkStatus();
    }
}

}  // namespace

std::string backupName(std::string_view name) { return std::string(name) + ".bak"; }

ModeOutcome backupFile(std::string_view name, HeldPair& pair) {
    bindName(pair.file, name);
    bindName(pair.backup, backupName(name));
    // The copy keeps everything: a byte 26 is data here, not the end of the text.
    openForUpdate(pair.file, EndOfText::isData);
    if (takeStatus() != 0) {
        reportUnreadable(name);
        return ModeOutcome::openFailed;
    }
    // A private text must not get a world-readable copy.
    openForWritingLike(pair.backup, pair.file);
    if (takeStatus() != 0) {
        reportUnwritable(pair.backup.name);
        close(pair.file);
        checkStatus();
        return ModeOutcome::openFailed;
    }
    copyLines(pair.file, pair.backup);
    // The file is emptied next: the backup must survive a crash first.
    syncToDisk(pair.backup);
    checkStatus();
    return ModeOutcome::done;
}

ModeOutcome encodeInPlace(std::string_view name, RandomSource& random) {
    HeldPair pair;
    if (backupFile(name, pair) == ModeOutcome::openFailed) return ModeOutcome::openFailed;
    rewind(pair.backup, StreamMode::reading);
    checkStatus();
    // A file that the user may read but not write has its backup now, and
    // stays as it is.
    rewind(pair.file, StreamMode::writing);
    if (takeStatus() != 0) {
        reportUnwritable(name);
        close(pair.backup);
        checkStatus();
        close(pair.file);
        checkStatus();
        return ModeOutcome::openFailed;
    }
    // Text after a byte 26 is kept as it is rather than lost.
    WordShuffler shuffler(random);
    const ModeOutcome outcome = encodeStreams(pair.backup, pair.file, shuffler, TextEnd::keepRest);
    // The file now holds part of a text, or its name leads elsewhere; a
    // second run would copy that over the only whole copy, so the user must
    // know where it is.
    if (outcome == ModeOutcome::writeFailed)
        writeMessage({cp866<"Исходный текст сохранен в файле ">(), pair.backup.name});
    return outcome;
}
