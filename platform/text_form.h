// Which texts a command speaks, chosen once at its entry point.
#pragma once

#include <cstdint>

enum class TextForm : std::uint8_t {
    // Texts in code page 1251 (the letters are the bytes 192 to 255, and a
    // byte 26 ends a text), console texts in code page 866 with CR LF, and
    // names as the system's code page spells them.
    codePages,
    // Texts, console texts and names in UTF-8 (the letters are А to я, two
    // bytes each), console lines ended as the system ends them.
    utf8,
};
