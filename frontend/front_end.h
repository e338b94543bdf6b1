// The program's control flow: banner, the mode that the argument count
// selects, closing lines and exit status.
#pragma once

#include <span>
#include <string_view>

// Runs the program on its arguments (without the program's own name) and
// gives the exit status.
int runProgram(std::span<const std::string_view> arguments);
