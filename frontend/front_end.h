// The front end, the top layer: the program's control flow from its
// arguments to its exit status (banner, the mode that the argument count
// selects, closing lines), and the in-place mode (in_place.h).
#pragma once

#include <span>
#include <string_view>

#include "platform/text_form.h"
#include "scramble/random_source.h"

// Runs the program on its arguments (without the program's own name),
// drawing from `random`, on texts of the given form, and gives the exit
// status.
int runCommandLine(std::span<const std::string_view> arguments, RandomSource& random,
                   TextForm form = TextForm::codePages);
