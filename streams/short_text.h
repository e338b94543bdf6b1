// A text of at most 255 bytes that lives inside its owner.
#pragma once

#include <cstdint>
#include <string_view>

struct ShortText {
    static constexpr int capacity = 255;

    std::uint8_t length = 0;
    char bytes[capacity];

    std::string_view view() const { return {bytes, length}; }
};
