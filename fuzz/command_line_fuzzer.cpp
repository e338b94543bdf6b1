// The splitting of a command line given as one string, against a model that
// takes the program's name by Windows' rule and reads the rest as a sequence
// of runs: a run of separators, a quoted stretch, a pair of like quotes, or
// one ordinary byte.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "fuzz_support.h"

namespace {

bool isSeparator(char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; }
bool isQuote(char c) { return c == '"' || c == '\''; }

std::vector<std::string> modelSplit(std::string_view line) {
    std::vector<std::string> items;
    std::optional<std::string> item;  // none between items
    std::size_t i = 0;
    // Inside a stretch opened by `quote`: up to its closing quote, where two
    // in a row stay inside and are dropped. Gives the index after the stretch.
    const auto stretch = [&](char quote) {
        while (i < line.size()) {
            if (line[i] != quote) {
                *item += line[i++];
            } else if (i + 1 < line.size() && line[i + 1] == quote) {
                i += 2;
            } else {
                ++i;
                return;
            }
        }
    };
    while (i < line.size()) {
        const char c = line[i];
        if (isSeparator(c)) {
            if (item) items.push_back(*item);
            item.reset();
            ++i;
            continue;
        }
        if (!item) item.emplace();
        if (!isQuote(c)) {
            *item += c;
            ++i;
        } else if (i + 1 < line.size() && line[i + 1] == c) {
            i += 2;
        } else {
            ++i;
            stretch(c);
        }
    }
    if (item) items.push_back(*item);
    return items;
}

// The name and the rest of the line after it.
std::pair<std::string, std::string_view> modelProgramName(std::string_view line) {
    std::size_t end = 0;
    if (!line.empty() && line.front() == '"') {
        end = 1;
        while (end < line.size() && line[end] != '"') ++end;
        const std::string name(line.substr(1, end - 1));
        return {name, line.substr(std::min(end + 1, line.size()))};
    }
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    return {std::string(line.substr(0, end)), line.substr(end)};
}

std::vector<std::string> model(std::string_view line) {
    const auto [name, rest] = modelProgramName(line);
    std::vector<std::string> items{name};
    for (std::string& argument : modelSplit(rest)) items.push_back(std::move(argument));
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    test_platform::abortAtExit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    fuzz::require(splitCommandLine(line) == model(line), "the items differ from the model's");
    return 0;
}
