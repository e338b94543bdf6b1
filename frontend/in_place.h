// In-place mode: the file is copied to name + ".bak", then the copy is
// encoded back into the file. Each of the two is held through one handle
// from its first read to its last write, and neither is opened again by
// name.
#pragma once

#include <string>
#include <string_view>

#include "scramble/encoder.h"

std::string backupName(std::string_view name);

ModeOutcome encodeInPlace(std::string_view name, RandomSource& random);
