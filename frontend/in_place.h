// In-place mode: the file is copied to name + ".bak", then the copy is
// encoded back into the file.
#pragma once

#include <string>
#include <string_view>

#include "scramble/encoder.h"

std::string backupName(std::string_view name);

// Copies the file line by line to its backup, every line ended by CR LF, and
// tells what the backup (as source) and the file (as destination) were, for
// the encoding that follows. Gives openFailed (already reported) when either
// file cannot be opened.
ModeOutcome backupFile(std::string_view name, SeenFiles& seen);

ModeOutcome encodeInPlace(std::string_view name, RandomSource& random);
