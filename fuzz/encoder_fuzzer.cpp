// The encoder on arbitrary bytes. The first byte of an input chooses how it
// runs: whether the clock is the system's or a script (the next eight bytes:
// the first tick, and a mask of which later readings are the first tick's
// complement), whether the rest from the first byte 26 on is kept (in a
// text of the code pages), which kernel of those this processor runs,
// whether the text is of the code pages or UTF-8, and how many bytes a read
// takes at most, so that words, letters and byte 26 meet the ends of reads
// as they meet the ends of buffers in long texts. The text is what follows
// those nine bytes. Every run must scramble the text (of the code pages: up
// to its first byte 26, keeping or dropping the rest); a scripted run must
// give exactly the bytes of the reference encoding.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reference_encoding.h"
#include "scripted_clock.h"
#include "scramble/encoder.h"
#include "scramble/mt_kernel.h"
#include "supported_choices.h"

using test_support::allSupported;
using test_support::scriptedClock;
using test_support::scriptedTick;

namespace {

constexpr std::size_t headerSize = 9;
constexpr int readLimits[8] = {0, 1, 2, 31, 32, 33, 100, 256};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto kernels = allSupported(mt19937::allKernels());
    static const std::string source = fuzz::scratchFolder().file("source");
    static const std::string destination = fuzz::scratchFolder().file("destination");

    const std::uint8_t control = size > 0 ? data[0] : 0;
    std::uint8_t header[headerSize] = {};
    std::memcpy(header, data, std::min(size, headerSize));
    const std::string_view text(reinterpret_cast<const char*>(data) + std::min(size, headerSize),
                                size - std::min(size, headerSize));
    const bool scripted = control & 1;
    const bool keepRest = control & 2;
    const mt19937::Kernel& kernel = *kernels[(control >> 2 & 3) % kernels.size()];
    const bool utf8 = control & 0x10;
    test_platform::limitReads(readLimits[control >> 5]);

    fuzz::writeFile(source, text);
    if (scripted) {
        std::uint32_t firstTick = 0;
        std::uint32_t complementMask = 0;
        std::memcpy(&firstTick, header + 1, 4);
        std::memcpy(&complementMask, header + 5, 4);
        const auto readsComplement = [complementMask](std::uint64_t read) {
            return ((complementMask >> (read % 32)) & 1) != 0;
        };
        scriptedClock = {{firstTick}, readsComplement, 0};
    }
    RandomSource random(scripted ? scriptedTick : platform::millisecondTick, kernel.regenerate);
    const ModeOutcome outcome =
        encodeFile(source, destination, WordShuffler(random), keepRest ? TextEnd::keepRest : TextEnd::dropRest,
                   utf8 ? TextForm::utf8 : TextForm::codePages);
    fuzz::require(outcome == ModeOutcome::done, "the encoding did not complete");
    fuzz::require(IoStatus == 0, "a status was left standing");

    const std::string result = fuzz::readFile(destination);
    const std::string_view kept = keepRest || utf8 ? text : text.substr(0, std::min(text.find('\x1a'), text.size()));
    fuzz::requireNoFault(
        utf8 ? test_support::wholeUtf8ScramblingFault(result, kept) : test_support::wholeEncodingFault(result, kept),
        "the text is not an encoding of the source");

    if (scripted) {
        const std::uint64_t draws = scriptedClock.reads;
        scriptedClock.reads = 0;
        reference::RandomSource referenceRandom(scriptedTick);
        const std::string expected =
            utf8 ? reference::encodeUtf8(text, referenceRandom) : reference::encode(text, referenceRandom, keepRest);
        fuzz::require(result == expected, "the text differs from the reference encoding");
        fuzz::require(scriptedClock.reads == draws, "the number of draws differs from the reference");
    }
    return 0;
}
