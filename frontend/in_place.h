// In-place mode: the file is copied to name + ".bak", then the copy is
// encoded back into the file.
#pragma once

#include <string_view>

#include "scramble/encoder.h"

EncodeOutcome encodeInPlace(std::string_view name);
