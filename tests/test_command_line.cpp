// Splitting a command line given as one string into the program's name and
// its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

using Items = std::vector<std::string>;

// Bytes 1 to 32 separate arguments, in runs of any length; 127 and above are ordinary. A quote of
// either kind opens a stretch that only the same kind closes, and stretches join the bytes around
// them into one item. In p """a b" the first two quotes open and close an empty stretch and the
// third opens one holding a b, so the items are p and a b.
TEST(CommandLine, IsSplitByTheQuotingRule) {
    const struct {
        const char* name;
        // Control bytes before a letter are spelt in octal, which stops after three digits: \x01a
        // would be the single byte 0x1a.
        std::string line;
        // The name comes first and is there even for an empty line, as one empty item. An opened
        // quote makes an item even when nothing follows it, while trailing separators make none.
        Items items;
    } cases[] = {
        {"empty line", "", {""}},
        {"separators only after the name", "p \t\r\n", {"p"}},
        {"program alone", "slovotasovalka.exe", {"slovotasovalka.exe"}},
        {"two arguments", "slovotasovalka.exe a.txt b.txt", {"slovotasovalka.exe", "a.txt", "b.txt"}},
        {"runs of separators", "p \t a.txt\r\n\n b.txt  ", {"p", "a.txt", "b.txt"}},
        {"every control byte separates", "p \001a\037b\177c", {"p", "a", "b\177c"}},
        {"space inside double quotes", "p \"my text.txt\" b", {"p", "my text.txt", "b"}},
        {"space inside single quotes", "p 'my text.txt'", {"p", "my text.txt"}},
        {"quoted program name", "\"C:\\Program Files\\s.exe\" a", {"C:\\Program Files\\s.exe", "a"}},
        {"stretch inside an item", "p a\" b \"c", {"p", "a b c"}},
        {"stretches of both kinds in one item", "p \"a b\"'c d'", {"p", "a bc d"}},
        {"single quote inside double quotes", "p \"it's\"", {"p", "it's"}},
        {"double quote inside single quotes", "p '\"x\"'", {"p", "\"x\""}},
        {"empty double-quoted item", "p \"\"", {"p", ""}},
        {"empty single-quoted item", "p ''", {"p", ""}},
        {"empty item between others", "p a \"\" b", {"p", "a", "", "b"}},
        {"empty first argument", "p \"\" b.txt", {"p", "", "b.txt"}},
        {"two empty items", "p \"\" ''", {"p", "", ""}},
        {"empty item at the very end", "p a ''", {"p", "a", ""}},
        {"doubled quote inside an item adds nothing", "p ab\"\"cd", {"p", "abcd"}},
        {"doubled quote inside a stretch adds nothing", "p \"a b\"\"c d\"", {"p", "a bc d"}},
        {"doubled single quote inside a stretch", "p 'it''s'", {"p", "its"}},
        {"four quotes are one empty item", "p \"\"\"\"", {"p", ""}},
        {"stretch opened after a doubled quote", "p \"\"\"a b\"", {"p", "a b"}},
        {"unclosed stretch runs to the end", "p \"a b", {"p", "a b"}},
        {"unclosed stretch of one quote", "p a \"", {"p", "a", ""}},
        {"backslash is an ordinary byte", "p \"C:\\dir\\\" b", {"p", "C:\\dir\\", "b"}},
        {"backslash before a quote escapes nothing", "p a\\\"b c\"", {"p", "a\\b c"}},
        {"hyphens and slashes are names", "p -o /x", {"p", "-o", "/x"}},
        {"bytes above 127", "p \xc0\xff \x80", {"p", "\xc0\xff", "\x80"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so a lost or extra empty item fails too; a failure does not
        // stop the later rows.
        EXPECT_EQ(splitCommandLine(c.line), c.items);
    }
}

// Windows finds the program by double quotes and blanks alone; what it
// found is the first item, whatever the arguments' rule would make of it.
TEST(CommandLine, ProgramNameIsFoundAsWindowsFindsIt) {
    // A name that starts with a double quote ends at the next one; any other ends at the first
    // space or tab and keeps its quotes. The argument rule starts afresh right after it. So a"b c"
    // d gives the name a"b, and then the quote after c opens an unclosed stretch, which makes c d
    // one argument.
    const struct {
        const char* name;
        std::string line;
        // A carriage return separates arguments but stays inside a name, and a leading blank
        // leaves the name empty, so p becomes an argument.
        Items items;
    } cases[] = {
        {"single quote in a folder's name", "don't\\s.exe a.txt d.txt", {"don't\\s.exe", "a.txt", "d.txt"}},
        {"single quote in the name, quoted argument after",
         "don't\\s.exe a.txt 'b c.txt'",
         {"don't\\s.exe", "a.txt", "b c.txt"}},
        {"double quote inside an unquoted name", "a\"b c\" d", {"a\"b", "c d"}},
        {"doubled quotes inside an unquoted name", "a\"\"b c", {"a\"\"b", "c"}},
        {"a tab ends the name", "p\ta.txt", {"p", "a.txt"}},
        {"other control bytes do not end it", "p\x01q\ra a.txt", {"p\x01q\ra", "a.txt"}},
        {"blank at the start: an empty name", " p a.txt", {"", "p", "a.txt"}},
        {"quoted name with blanks", "\"C:\\my dir\\s.exe\" a", {"C:\\my dir\\s.exe", "a"}},
        {"quoted name with a single quote", "\"don't\\s.exe\" 'x y'", {"don't\\s.exe", "x y"}},
        {"argument right after the closing quote", "\"p\"a.txt b", {"p", "a.txt", "b"}},
        {"quote right after the closing quote", "\"p\"\"a b\"", {"p", "a b"}},
        {"unclosed quoted name takes the line", "\"p a.txt 'b'", {"p a.txt 'b'"}},
        {"empty quoted name", "\"\" a.txt", {"", "a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitCommandLine(c.line), c.items);
    }
}

}  // namespace
