/*
 * One pass over the bytes, whose state is the open quote and whether an item has begun.
 */
#include "command_line.h"

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> items;
    std::string item;
    bool inItem = false;
    char stretch = 0;  // the quote that opened the stretch we are in, or 0
    for (std::size_t i = 0; i < line.size(); ++i) {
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
        // Only a quote that could open or close a stretch gets here: "a""b c" skips the middle
        // pair and gives the one item ab c.
        if (i + 1 < line.size() && line[i + 1] == c)
            ++i;
        else
            stretch = stretch == 0 ? c : 0;
    }
    // An unclosed quote runs to the end of the line, and its item is kept.
    if (inItem) items.push_back(std::move(item));
    return items;
}
