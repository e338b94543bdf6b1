// The rule's worked example, in one place for every test that needs a known
// answer: with the clock at 5489 at the first draw, the first three draws
// take outputs 0, 624 and 1248 of MT19937 seeded with 5489, and the word
// абвгдеж, the first of 3 or more letters in a text, becomes адгбвеж.
#pragma once

#include <cstdint>
#include <string_view>

namespace test_support::worked_example {

inline constexpr std::uint32_t firstTick = 5489;
// Outputs 0, 624 and 1248 of the standard sequence seeded with firstTick.
inline constexpr std::uint32_t firstOutputs[] = {3499211612u, 4178893912u, 358555951u};
// In UTF-8; code page 1251 in a text (cp1251).
inline constexpr std::string_view word = "абвгдеж";
inline constexpr std::string_view scrambled = "адгбвеж";

}  // namespace test_support::worked_example
