/*
 * Runs a program to its end by pairing start with finish, and transfers a running program's
 * handles.
 */
#include "test_support.h"

namespace test_support {

RunResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    RunningProgram program = startProgram(arguments, options);
    return finishProgram(program);
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept : process(other.process), output(other.output) {
    // The destructor acts on whatever is not -1, so the moved-from object gives up both.
    other.process = -1;
    other.output = -1;
}

}  // namespace test_support
