// The splitting of a command line given as one string, against a model that
// reads the line as a sequence of runs: a run of separators, a quoted
// stretch, a pair of like quotes, or one ordinary byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/command_line.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    fuzz::require(splitCommandLine(line) == modelSplit(line), "the items differ from the model's");
    return 0;
}
