// In-place mode: the file is copied to name + ".bak", then the copy is
// encoded back into the file.
#pragma once

#include <string>
#include <string_view>

#include "scramble/encoder.h"

std::string backupName(std::string_view name);

// Copies the file line by line to its backup, every line ended by CR LF.
// Gives openFailed (already reported) when either file cannot be opened.
EncodeOutcome backupFile(std::string_view name);

EncodeOutcome encodeInPlace(std::string_view name);
