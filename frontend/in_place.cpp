#include "in_place.h"

#include "streams/console_text.h"
#include "streams/text_stream.h"

namespace {

// The file and its backup, held for the whole run.
struct HeldPair {
    TextStream file;
    TextStream backup;
};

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

// Every byte left in `from`, as it is, into `to`, a buffer's worth at a
// time. A failure ends the copy and stays in IoStatus.
void copyBytes(TextStream& from, TextStream& to) {
    while (!atEnd(from)) {
        const std::span<const unsigned char> run = bufferedText(from);
        write(to, {reinterpret_cast<const char*>(run.data()), run.size()}, 0);
        consume(from, run.size());
    }
}

// Opens the file, for writing too where the user may write it, and copies
// it to its backup: line by line, every line ended by CR LF, for a text of
// the code pages; byte for byte for a UTF-8 one. The backup and its
// folder's entry then reach the disk. Both stay open, with the file
// still whole. Gives openFailed (already reported, nothing left open) when
// either cannot be opened.
ModeOutcome backupFile(std::string_view name, HeldPair& pair, TextForm form) {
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
    if (form == TextForm::utf8) {
        copyBytes(pair.file, pair.backup);
        checkStatus();
    } else {
        copyLines(pair.file, pair.backup);
    }
    // The file is emptied next: the backup must survive a crash first.
    syncToDisk(pair.backup);
    checkStatus();
    return ModeOutcome::done;
}

// Ends a run that leaves the file as it was: the refusal is reported and
// both files are let go.
ModeOutcome refuse(HeldPair& pair, std::string_view refusedName) {
    reportUnwritable(refusedName);
    close(pair.backup);
    checkStatus();
    close(pair.file);
    checkStatus();
    return ModeOutcome::openFailed;
}

// Whether the backup's name still leads to the backup held, the one whole
// copy of the text.
bool backupIsNamed(const HeldPair& pair) {
    checkName(pair.backup);
    return takeStatus() == 0;
}

// The backup's name leads elsewhere, so the held backup is the only whole
// copy: it goes back into the file, wherever the file now is, and the run
// reports the backup as not written.
ModeOutcome putTextBack(HeldPair& pair) {
    rewindAndTurn(pair.backup, StreamMode::reading);
    readPastEndOfText(pair.backup);
    rewindAndTurn(pair.file, StreamMode::writing);
    copyBytes(pair.backup, pair.file);
    closeWritten(pair.file);
    reportWriteFailure(pair.backup.name);
    close(pair.backup);
    takeStatus();
    return ModeOutcome::writeFailed;
}

}  // namespace

std::string backupName(std::string_view name) { return std::string(name) + ".bak"; }

ModeOutcome encodeInPlace(std::string_view name, RandomSource& random, TextForm form) {
    HeldPair pair;
    if (backupFile(name, pair, form) == ModeOutcome::openFailed) return ModeOutcome::openFailed;
    rewindAndTurn(pair.backup, StreamMode::reading);
    checkStatus();
    // The file is about to be emptied: its text must be in the backup that
    // the name gives. (Checked before the file is turned, as a file turned to
    // writing is emptied even by its close.)
    if (!backupIsNamed(pair)) return refuse(pair, pair.backup.name);
    // A file that the user may read but not write has its backup now, and
    // stays as it is.
    rewindAndTurn(pair.file, StreamMode::writing);
    if (takeStatus() != 0) return refuse(pair, name);

    // Text after a byte 26 is kept as it is rather than lost.
    WordShuffler shuffler(random);
    const bool encoded = encodeText(pair.backup, pair.file, shuffler, TextEnd::keepRest, form);
    // Before the run names the backup or claims success.
    if (!backupIsNamed(pair)) return putTextBack(pair);
    // Some file systems report a lost write only at the close.
    if (encoded && closeWritten(pair.file)) {
        reportSuccess(name);
        close(pair.backup);
        checkStatus();
        return ModeOutcome::done;
    }
    // The file now holds part of a text, or its name leads elsewhere; a
    // second run would copy that over the only whole copy, so the user must
    // know where it is.
    reportWriteFailure(name);
    closeWritten(pair.file);
    writeMessage({consoleText<"Исходный текст сохранен в файле ">(), pair.backup.name});
    close(pair.backup);
    checkStatus();
    return ModeOutcome::writeFailed;
}
