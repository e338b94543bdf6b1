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

ModeOutcome backupFile(std::string_view name, SeenFiles& seen) {
    const std::string backupPath = backupName(name);
    TextStream source;
    TextStream backup;
    bindName(source, name);
    bindName(backup, backupPath);
    // The copy keeps everything: a byte 26 is data here, not the end of the text.
    source.stopAtEndOfText = false;

    // A private text must not get a world-readable copy.
    if (!openSourceAndDestination(source, backup, Destination::copyOfSource)) return ModeOutcome::openFailed;
    // The file is let go while the backup is made safe; it is emptied later
    // only if it is still the file copied, as it was.
    seen.destination = fileState(source);
    checkStatus();
    copyLines(source, backup);
    close(source);
    checkStatus();
    // The source is emptied next: the backup must survive a crash first.
    syncToDisk(backup);
    checkStatus();
    seen.source = fileState(backup);
    checkStatus();
    close(backup);
    checkStatus();
    return ModeOutcome::done;
}

ModeOutcome encodeInPlace(std::string_view name, RandomSource& random) {
    SeenFiles seen;
    if (backupFile(name, seen) == ModeOutcome::openFailed) return ModeOutcome::openFailed;
    const std::string backupPath = backupName(name);
    // Text after a byte 26 is kept as it is rather than lost. Whatever
    // another program did to either file meanwhile stays as it is.
    const ModeOutcome outcome = encodeFile(backupPath, name, WordShuffler(random), TextEnd::keepRest, &seen);
    // The file now holds part of a text; a second run would copy that part
    // over the only whole copy, so the user must know where it is.
    if (outcome == ModeOutcome::writeFailed) writeMessage({cp866<"Исходный текст сохранен в файле ">(), backupPath});
    return outcome;
}
