// The trace that the test platform layer writes: one line per call, its
// operation, then the name of the file it concerns (a write adds the number
// of bytes). Written and read only through this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test_platform {

struct TraceLine {
    std::string operation;  // open-read, open-update, open-write, open-copy, hold-standard,
                            // release-standard, read, write, sync, empty, rewind, check, close,
                            // new, act, processors, threads
    std::string subject;    // the file's name; for new the bytes, for act what came of the step,
                            // for processors and threads their number
    long size = 0;          // bytes of a write
    std::string from;       // for new: the code offset it returns to, as the fatal report gives it
};

inline std::string formatTraceLine(std::string_view operation, std::string_view subject) {
    return std::string(operation) + " " + std::string(subject) + "\n";
}

inline std::string formatWriteLine(std::string_view name, long size) {
    return formatTraceLine("write", std::string(name) + " " + std::to_string(size));
}

inline std::string formatNewLine(long size, std::uint32_t from) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(from));
    return formatTraceLine("new", std::to_string(size) + " from " + digits);
}

inline TraceLine parseTraceLine(const std::string& line) {
    TraceLine parsed;
    const std::size_t space = line.find(' ');
    parsed.operation = line.substr(0, space);
    parsed.subject = space == std::string::npos ? "" : line.substr(space + 1);
    if (parsed.operation == "write") {
        // The size follows the name, which may hold spaces.
        const std::size_t last = parsed.subject.rfind(' ');
        parsed.size = std::stol(parsed.subject.substr(last + 1));
        parsed.subject.erase(last);
    }
    if (parsed.operation == "new") {
        const std::size_t from = parsed.subject.find(" from ");
        if (from != std::string::npos) {
            parsed.from = parsed.subject.substr(from + 6);
            parsed.subject.erase(from);
        }
    }
    return parsed;
}

inline std::vector<TraceLine> parseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(parseTraceLine(line));
    return lines;
}

}  // namespace test_platform
