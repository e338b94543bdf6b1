#include <gtest/gtest.h>

#include <string_view>

#include "streams/console_text.h"
#include "test_support.h"

// Every letter against its byte in code page 866 as the code page's table
// has it, for the program's conversion and for the tests' own, which every
// expected console line is spelt with.
TEST(ConsoleText, EveryLetterBecomesItsCodePage866Byte) {
    const struct {
        std::string_view utf8;
        std::string_view program;
        std::string_view bytes;
    } cases[] = {
        {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", cp866<"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ">(),
         "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
         "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f"},
        {"абвгдежзийклмноп", cp866<"абвгдежзийклмноп">(),
         "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"},
        {"рстуфхцчшщъыьэюя", cp866<"рстуфхцчшщъыьэюя">(),
         "\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef"},
        {"Ёё", cp866<"Ёё">(), "\xf0\xf1"},
        {"Latin, digits: 0-9 :-)", cp866<"Latin, digits: 0-9 :-)">(), "Latin, digits: 0-9 :-)"},
        {"", cp866<"">(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(c.program, c.bytes);
        EXPECT_EQ(test_support::cp866(c.utf8), c.bytes);
    }
}
