// The encoder's exact bytes with every regeneration kernel this processor
// runs, against a reference encoding on std::mt19937 that shares no code
// with them, under a clock that now and then reads the complement of the
// first tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "console_capture.h"
#include "reference_encoding.h"
#include "sample_texts.h"
#include "scramble/encoder.h"
#include "scramble/mt_kernel.h"
#include "scripted_clock.h"
#include "streams/text_stream.h"
#include "supported_choices.h"
#include "test_support.h"
#include "worked_example.h"

using test_support::allSupported;
using test_support::ConsoleToFile;
using test_support::cp1251;
using test_support::cyclingLetters;
using test_support::pangram;
using test_support::readFile;
using test_support::ScratchDir;
using test_support::scriptedClock;
using test_support::scriptedTick;
using test_support::writeFile;

namespace {

// Readings that the script turns into the first tick's complement: every
// fifth from the third on, and a run of 700 in a row that runs past the end
// of a block.
bool readsComplement(std::uint64_t read) { return read % 5 == 2 || (read >= 1000 && read < 1700); }

void startScript(std::uint32_t firstTick) { scriptedClock = {{firstTick}, readsComplement, 0}; }

// Short words (none to eight letters to pick from, held in a register),
// medium ones (up to 256 to pick from) and long ones (over a pick tree,
// one of them past the 65536 letters of a tree without wide levels), some
// across buffer ends.
std::string mixedText() {
    std::string text = cp1251(pangram) + "\r\n";
    for (const std::size_t length : {3, 4, 5, 10, 11, 12, 40, 258, 259, 260, 1000, 3000})
        text += cyclingLetters(length, 7, static_cast<unsigned>(length)) + (length % 2 ? " " : ",\r\n");
    text += cyclingLetters(66000, 7) + "\n" + cp1251("и в конце короткие слова");
    return text;
}

std::size_t drawsFor(const std::string& text) {
    std::size_t draws = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 192) ++end;
        if (end - i > 2) draws += end - i - 2;
        i = end + 1;
    }
    return draws;
}

// The worked example holds for the standard generator, for the reference
// that every exact test is compared with, and for the program's encoder on
// a file: the known answer that ties all three to the rule.
TEST(WorkedExample, StandardGeneratorReferenceAndEncoderAllGiveIt) {
    namespace example = test_support::worked_example;
    std::mt19937 standard(example::firstTick);
    for (const std::uint32_t output : example::firstOutputs) {
        EXPECT_EQ(standard(), output);
        standard.discard(623);
    }

    scriptedClock = {{example::firstTick}};
    reference::RandomSource referenceRandom(scriptedTick);
    EXPECT_EQ(reference::shuffleWord(cp1251(example::word), referenceRandom), cp1251(example::scrambled));

    ScratchDir dir;
    const std::string source = dir.file("source.txt");
    const std::string destination = dir.file("destination.txt");
    // Words of one and two letters before it draw nothing.
    writeFile(source, cp1251("я и ") + cp1251(example::word) + ".\r\n");
    RandomSource random = test_support::sourceWithFirstTick(example::firstTick);
    ModeOutcome outcome;
    {
        ConsoleToFile capture(dir.file("console.txt"));
        outcome = encodeFile(source, destination, WordShuffler(random));
    }
    EXPECT_EQ(outcome, ModeOutcome::done);
    EXPECT_EQ(takeStatus(), 0);
    EXPECT_EQ(readFile(destination), cp1251("я и ") + cp1251(example::scrambled) + ".\r\n");
}

TEST(ExactOutput, EveryKernelGivesTheReferenceBytes) {
    ScratchDir dir;
    const std::string source = dir.file("source.txt");
    const std::string destination = dir.file("destination.txt");
    const std::string text = mixedText();
    writeFile(source, text);

    constexpr std::uint32_t firstTick = 0x12345678;
    startScript(firstTick);
    reference::RandomSource referenceRandom(scriptedTick);
    const std::string expected = reference::encode(text, referenceRandom, false);
    ASSERT_EQ(scriptedClock.reads, drawsFor(text));
    ASSERT_NE(expected, text);

    for (const mt19937::Kernel* kernel : allSupported(mt19937::allKernels())) {
        SCOPED_TRACE(testing::Message() << "kernel " << kernel->name);
        startScript(firstTick);
        RandomSource random(scriptedTick, kernel->regenerate);
        ModeOutcome outcome;
        {
            ConsoleToFile capture(dir.file("console.txt"));
            outcome = encodeFile(source, destination, WordShuffler(random));
        }
        EXPECT_EQ(outcome, ModeOutcome::done);
        EXPECT_EQ(takeStatus(), 0);
        EXPECT_EQ(scriptedClock.reads, drawsFor(text));
        EXPECT_TRUE(readFile(destination) == expected) << "the bytes differ from the reference";
    }
}

}  // namespace
