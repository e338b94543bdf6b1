// The encoder on small files: what is a word, what passes unchanged, the end
// of the text, repeatability, random texts against the rule, and what a
// failed opening or write leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "console_capture.h"
#include "reference_encoding.h"
#include "sample_texts.h"
#include "scramble/encoder.h"
#include "scramble/shuffle.h"
#include "scripted_clock.h"
#include "streams/text_stream.h"
#include "test_support.h"

using test_support::ConsoleToFile;
using test_support::cp1251;
using test_support::cp866;
using test_support::cyclingLetters;
using test_support::pangram;
using test_support::readFile;
using test_support::ScratchDir;
using test_support::scriptedClock;
using test_support::scriptedTick;
using test_support::separatorBytes;
using test_support::sourceWithFirstTick;
using test_support::writeFile;

namespace {

constexpr std::uint32_t firstTick = 5489;

// The text as the encoder must write it: the reference encoding, with the
// same ticks.
std::string scrambled(std::string_view text, std::uint32_t tick) {
    scriptedClock = {{tick}};
    reference::RandomSource random(scriptedTick);
    return reference::encode(text, random, true);
}

class Encoder : public testing::Test {
protected:
    ModeOutcome encode(const std::string& source, const std::string& destination, TextEnd textEnd = TextEnd::dropRest,
                       std::uint32_t tick = firstTick, TextForm form = TextForm::codePages) {
        RandomSource random = sourceWithFirstTick(tick);
        ModeOutcome outcome;
        {
            ConsoleToFile capture(consoleFile);
            outcome = encodeFile(source, destination, WordShuffler(random), textEnd, form);
        }
        console = readFile(consoleFile);
        return outcome;
    }

    // Encodes `text` from a fresh source file and gives what the destination holds.
    std::string encodeText(std::string_view text, TextEnd textEnd = TextEnd::dropRest, std::uint32_t tick = firstTick,
                           TextForm form = TextForm::codePages) {
        writeFile(sourceFile, text);
        EXPECT_EQ(encode(sourceFile, destinationFile, textEnd, tick, form), ModeOutcome::done);
        return readFile(destinationFile);
    }
    std::string encodeUtf8(std::string_view text, std::uint32_t tick = firstTick) {
        return encodeText(text, TextEnd::dropRest, tick, TextForm::utf8);
    }

    // Whether no stream holds the file any more.
    static bool released(const std::string& name) {
        TextStream stream;
        bindName(stream, name);
        openForReading(stream);
        if (takeStatus() != 0) return false;
        close(stream);
        return takeStatus() == 0;
    }

    bool consoleHas(std::string_view text) const { return console.find(text) != std::string::npos; }

    void TearDown() override { EXPECT_EQ(takeStatus(), 0) << "a status was left standing"; }

    ScratchDir dir;
    const std::string sourceFile = dir.file("source.txt");
    const std::string destinationFile = dir.file("destination.txt");
    const std::string consoleFile = dir.file("console.txt");
    std::string console;
};

TEST_F(Encoder, ScramblesWordsAndCopiesEverythingElse) {
    const struct {
        const char* name;
        std::string source;
        std::size_t draws;  // n - 2 for every word of n > 2 letters
        bool unchanged;
    } cases[] = {
        {"empty", "", 0, true},
        {"separators only", separatorBytes() + "\r\n", 0, true},
        {"words of up to four letters", cp1251("я мы три липа"), 0 + 0 + 1 + 2, true},
        {"UTF-8", std::string(pangram) + "\n", 0, true},
        {"Ё, ё and Latin letters are separators", cp1251("ёлочка ещё abcабвгд ЁЖИК"), 3 + 0 + 3 + 1, false},
        {"line ends pass as they are", cp1251("один\r\nдва\nтри\rчетыре\r\n"), 2 + 1 + 1 + 4, false},
        {"ends in a letter", cp1251("начало и конец"), 4 + 0 + 3, false},
        {"words longer than a buffer", cyclingLetters(300) + "." + cyclingLetters(1000), 298 + 998, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = encodeText(c.source);
        EXPECT_EQ(scriptedClock.reads, c.draws);
        EXPECT_EQ(written, scrambled(c.source, firstTick));
        EXPECT_EQ(written.size(), c.source.size());
        if (c.unchanged) {
            EXPECT_EQ(written, c.source);
        }
        EXPECT_TRUE(
            consoleHas(cp866("Кодировка успешно завершена. Новый вариант текста помещен в файл ") + destinationFile));
        EXPECT_TRUE(released(sourceFile));
        EXPECT_TRUE(released(destinationFile));
    }
}

TEST_F(Encoder, Byte26EndsTheTextOrStartsARestCopiedUnchanged) {
    const struct {
        const char* name;
        std::string text;
        std::string rest;  // from the first byte 26 on
    } cases[] = {
        {"after a word", cp1251("абвгд"), std::string("\x1a") + cp1251("ежзийк, ") + cyclingLetters(300) + "\r\n"},
        {"after a separator", cp1251("слово "), std::string("\x1a") + cp1251("хвост") + "\x1a"},
        {"first byte", "", std::string("\x1a") + cp1251("всё остальное")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = scrambled(c.text, firstTick);
        const std::size_t draws = scriptedClock.reads;
        EXPECT_EQ(encodeText(c.text + c.rest, TextEnd::dropRest), expected);
        EXPECT_EQ(scriptedClock.reads, draws);
        EXPECT_EQ(encodeText(c.text + c.rest, TextEnd::keepRest), expected + c.rest);
        EXPECT_EQ(scriptedClock.reads, draws);
    }
}

TEST_F(Encoder, SameFirstTickGivesTheSameText) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += cp1251("Перемешивание букв внутри длинных слов. ");
    const std::string first = encodeText(text, TextEnd::dropRest, 1000);
    EXPECT_EQ(encodeText(text, TextEnd::dropRest, 1000), first);
    EXPECT_NE(encodeText(text, TextEnd::dropRest, 1001), first);
}

TEST_F(Encoder, EmptiesAnExistingDestination) {
    writeFile(destinationFile, std::string(1000, 'x'));
    EXPECT_EQ(encodeText("ab"), "ab");
}

TEST_F(Encoder, MissingSourceLeavesTheDestinationAlone) {
    const std::string missing = dir.file("missing.txt");
    writeFile(destinationFile, "old content");
    EXPECT_EQ(encode(missing, destinationFile), ModeOutcome::openFailed);
    EXPECT_EQ(readFile(destinationFile), "old content");
    EXPECT_TRUE(consoleHas(cp866("Ошибка открытия файла. Файл ") + missing + cp866(" не существует.")));

    const std::string notCreated = dir.file("not-created.txt");
    EXPECT_EQ(encode(missing, notCreated), ModeOutcome::openFailed);
    EXPECT_FALSE(std::filesystem::exists(notCreated));
    EXPECT_EQ(scriptedClock.reads, 0u);
}

TEST_F(Encoder, DestinationThatCannotBeOpenedLeavesTheSourceAlone) {
    const std::string text = cp1251("текст, который нельзя терять");
    writeFile(sourceFile, text);
    const std::string link = dir.file("link.txt");
#ifdef _WIN32
    // No symbolic links for programs on Windows; a hard link reaches the file all the same.
    std::filesystem::create_hard_link(sourceFile, link);
#else
    ASSERT_EQ(::symlink(sourceFile.c_str(), link.c_str()), 0);
#endif
    for (const std::string& destination : {sourceFile, link, dir.file("missing/destination.txt")}) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(encode(sourceFile, destination), ModeOutcome::openFailed);
        EXPECT_EQ(readFile(sourceFile), text);
        EXPECT_TRUE(consoleHas(cp866("Невозможно открыть файл ") + destination + cp866(" для записи")));
        EXPECT_TRUE(released(sourceFile));
    }
}

// Texts of several buffers, dense and sparse in letters, with words across
// buffer ends and now and then a byte 26: the encoder must write what the
// plain byte-by-byte rule gives, after the same number of clock readings.
TEST_F(Encoder, AgreesWithTheRuleOnRandomTexts) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 240; ++round) {
        const unsigned letterShare = std::array{300u, 600u, 900u, 995u}[round % 4];
        std::string text(random() % 1500, ' ');
        for (char& byte : text) {
            const unsigned roll = random() % 1000;
            byte = static_cast<char>(roll < letterShare ? 192 + random() % 64 : random() % 192);
            if (byte == 26 && random() % 4 != 0) byte = '.';
        }
        const std::size_t textEnd = std::min(text.find('\x1a'), text.size());
        const auto tick = static_cast<std::uint32_t>(1000 + round);
        const std::string expected = scrambled(std::string_view(text).substr(0, textEnd), tick);
        const std::size_t clockReadings = scriptedClock.reads;
        for (const TextEnd end : {TextEnd::dropRest, TextEnd::keepRest}) {
            SCOPED_TRACE(testing::Message() << "round " << round << (end == TextEnd::keepRest ? ", rest kept" : ""));
            ASSERT_EQ(encodeText(text, end, tick), expected + (end == TextEnd::keepRest ? text.substr(textEnd) : ""));
            ASSERT_EQ(scriptedClock.reads, clockReadings);
        }
    }
}

TEST_F(Encoder, FailedWriteIsReportedAndNotAnnouncedAsSuccess) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full on Windows; the end-to-end tests fill a small disk";
#endif
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (const std::string& text : {cp1251("коротко"), cp1251("длинный текст ") + cyclingLetters(600)}) {
        SCOPED_TRACE(text.size());
        writeFile(sourceFile, text);
        EXPECT_EQ(encode(sourceFile, "/dev/full"), ModeOutcome::writeFailed);
        EXPECT_TRUE(consoleHas(cp866("Ошибка записи в файл /dev/full")));
        EXPECT_FALSE(consoleHas(cp866("успешно")));
        EXPECT_TRUE(released(sourceFile));
    }
}

// A device is written at every statement end, so the first piece fails; the
// encoder must stop there and draw for no later word in the buffer.
TEST_F(Encoder, StopsAtTheFirstPieceThatFails) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full on Windows; the end-to-end tests fill a small disk";
#endif
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    std::string text;
    for (int i = 0; i < 100; ++i) text += cp1251("слово ");
    writeFile(sourceFile, text);
    EXPECT_EQ(encode(sourceFile, "/dev/full"), ModeOutcome::writeFailed);
    EXPECT_EQ(scriptedClock.reads, 3u) << "the draws of the first word only";
}

// ---------------------------------------------------------------------------
// UTF-8 texts: the letters А to я are two bytes each.

std::string scrambledUtf8(std::string_view text, std::uint32_t tick) {
    scriptedClock = {{tick}};
    reference::RandomSource random(scriptedTick);
    return reference::encodeUtf8(text, random);
}

// A text that code page 1251 can hold, without a byte 26, comes out as its
// code page form does, converted back: the same words, the same draws.
// Words of every length, some longer than a buffer, and clocks that give the
// first tick's complement, so that draws share a block.
TEST_F(Encoder, Utf8TextComesOutAsItsCodePageFormDoes) {
    std::mt19937 random(20261214);
    const std::string alphabet = cp1251(" ,.!?-\r\n0123456789abcXYZёЁ");
    for (int round = 0; round < 120; ++round) {
        const unsigned letterShare = std::array{300u, 700u, 950u, 999u}[round % 4];
        std::string text(random() % 3000, ' ');
        for (char& byte : text)
            byte = random() % 1000 < letterShare ? static_cast<char>(192 + random() % 64)
                                                 : alphabet[random() % alphabet.size()];
        if (round % 10 == 0) text += cyclingLetters(static_cast<std::size_t>(TextStream::fileBufferSize) + 100);
        const auto tick = static_cast<std::uint32_t>(7000 + round);
        const auto complementEvery = static_cast<std::uint64_t>(1 + round % 3);
        const auto readsComplement = [=](std::uint64_t read) { return read % complementEvery == 0; };
        scriptedClock = {{tick}, readsComplement, 0};
        reference::RandomSource reference(scriptedTick);
        const std::string expected = test_support::utf8FromCp1251(reference::encode(text, reference, false));
        const std::size_t draws = scriptedClock.reads;

        SCOPED_TRACE(testing::Message() << "round " << round);
        writeFile(sourceFile, test_support::utf8FromCp1251(text));
        RandomSource source = test_support::sourceWithTicks({tick});
        scriptedClock.readsComplement = readsComplement;
        {
            ConsoleToFile capture(consoleFile);
            ASSERT_EQ(encodeFile(sourceFile, destinationFile, WordShuffler(source), TextEnd::dropRest, TextForm::utf8),
                      ModeOutcome::done);
        }
        ASSERT_EQ(readFile(destinationFile), expected);
        ASSERT_EQ(scriptedClock.reads, draws);
    }
}

// Every byte that is not one of the two of a letter passes unchanged: other
// Cyrillic letters, other scripts, a byte-order mark, NUL, a byte 26, and
// sequences that are invalid or cut, also where they touch a word.
TEST_F(Encoder, Utf8BytesThatAreNoLettersPassUnchanged) {
    const std::string word = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
    const struct {
        const char* name;
        std::string text;
        std::size_t draws;
    } cases[] = {
        {"Ё and ё end words", "\xD0\x81" + word + "\xD1\x91" + word, 8},
        {"other Cyrillic and other scripts", "\xD2\x90\xCE\xB1\xE6\x96\x87 \xF0\x9F\x98\x80" + word, 4},
        {"a byte-order mark, NUL and byte 26", "\xEF\xBB\xBF" + word + std::string("\0", 1) + word + "\x1A" + word, 12},
        {"a lead byte before a lead byte", "\xD0\xD0\x9F\xD1\xD1\x80 " + word, 4},
        {"a lead byte before a byte that is no letter's", word + "\xD0\xC0" + word + "\xD1\x90" + word, 12},
        {"a lone continuation byte", word + "\x9F" + word, 8},
        {"a cut letter at the end", word + "\xD0", 4},
        {"a lead byte alone", "\xD1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = scrambledUtf8(c.text, firstTick);
        ASSERT_EQ(scriptedClock.reads, c.draws);
        EXPECT_EQ(encodeUtf8(c.text), expected);
        EXPECT_EQ(scriptedClock.reads, c.draws);
    }
}

// A letter's two bytes may straddle the end of a buffer: a lead byte as the
// buffer's last, followed in the next one by a letter's byte, or by one
// that is not.
TEST_F(Encoder, Utf8LetterAcrossABufferEnd) {
    const auto buffer = static_cast<std::size_t>(TextStream::fileBufferSize);
    for (const char* next : {"\xB1", "\x41", "\xD0\x91"}) {
        for (const std::size_t before : {buffer - 1, 2 * buffer - 1, buffer - 2}) {
            SCOPED_TRACE(testing::Message() << before << " bytes, then the lead byte and " << next);
            std::string text;
            while (text.size() < before) text += text.size() % 7 == 6 ? " " : "\xD0\xB0";
            text.resize(before);
            if (static_cast<unsigned char>(text.back()) == 0xD0) text.back() = 'x';
            text += std::string("\xD0") + next + "\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB5\xD0\xB6\xD0\xB7 end";
            const std::string expected = scrambledUtf8(text, firstTick);
            const std::size_t draws = scriptedClock.reads;
            EXPECT_EQ(encodeUtf8(text), expected);
            EXPECT_EQ(scriptedClock.reads, draws);
        }
    }
}

}  // namespace
