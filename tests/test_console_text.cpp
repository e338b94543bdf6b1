#include <gtest/gtest.h>

#include "streams/console_text.h"
#include "test_support.h"

TEST(ConsoleText, ConvertsAsciiAndCyrillicToCodePage866) {
    EXPECT_EQ(cp866<"Словотасовалка">(), "\x91\xab\xae\xa2\xae\xe2\xa0\xe1\xae\xa2\xa0\xab\xaa\xa0");
    EXPECT_EQ(cp866<"АЯаопряЁё :-)">(), "\x80\x9f\xa0\xae\xaf\xe0\xef\xf0\xf1 :-)");
    EXPECT_EQ(cp866<"">(), "");
    EXPECT_EQ(cp866<"Кодировка успешно завершена.">(), test_support::cp866("Кодировка успешно завершена."));
}
