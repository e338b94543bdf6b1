// In-place mode: the file is copied to name + ".bak", then the copy is
// encoded back into the file. Each of the two is held through one handle
// from its first read to its last write, and neither is opened again by
// name.
#pragma once

#include <string>
#include <string_view>

#include "scramble/encoder.h"

std::string backupName(std::string_view name);

// The file and its backup, held for the whole run.
struct HeldPair {
    TextStream file;
    TextStream backup;
};

// Opens the file, for writing too where the user may write it, and copies
// it line by line to its backup, every line ended by CR LF; the backup and
// its folder's entry then reach the disk. Both stay open, with the file
// still whole. Gives openFailed (already reported, nothing left open) when
// either cannot be opened.
ModeOutcome backupFile(std::string_view name, HeldPair& pair);

ModeOutcome encodeInPlace(std::string_view name, RandomSource& random);
