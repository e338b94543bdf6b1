#include "command_line.h"

namespace {

// The program's name and where the arguments begin. Windows started the
// program by this name, so it is read by Windows' rule: a single quote in a
// folder's name must not open a stretch that swallows the arguments.
std::string_view programName(std::string_view line, std::size_t& rest) {
    if (!line.empty() && line[0] == '"') {
        const std::size_t close = line.find('"', 1);
        rest = close == std::string_view::npos ? line.size() : close + 1;
        return line.substr(1, (close == std::string_view::npos ? line.size() : close) - 1);
    }
    const std::size_t blank = line.find_first_of(" \t");
    rest = blank == std::string_view::npos ? line.size() : blank;
    return line.substr(0, rest);
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::size_t start = 0;
    std::vector<std::string> items{std::string(programName(line, start))};
    std::string item;
    bool inItem = false;
    char stretch = 0;  // the quote that opened the stretch we are in, or 0
    for (std::size_t i = start; i < line.size(); ++i) {
        const char c = line[i];
        const auto code = static_cast<unsigned char>(c);
        if (stretch == 0 && code >= 1 && code <= 32) {
            if (inItem) items.push_back(std::move(item));
            item.clear();
            inItem = false;
            continue;
        }
        inItem = true;
        const bool quote = c == '"' || c == '\'';
        if (!quote || (stretch != 0 && stretch != c)) {
            item += c;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == c)
            ++i;
        else
            stretch = stretch == 0 ? c : '\0';
    }
    if (inItem) items.push_back(std::move(item));
    return items;
}
