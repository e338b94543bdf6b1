// The in-place mode on arbitrary files. The backup must be the file's lines,
// whole, each followed by CR LF (LF, CR LF and a lone CR each end a line, LF
// CR ends two, a byte 26 is data); the file must then hold a scrambling of
// the backup up to its first byte 26 and the backup unchanged from there on.
// The input's last byte sets how many bytes a read takes at most, so that
// line ends and words meet the ends of reads as they meet the ends of
// buffers in long files.
#include <cstdint>
#include <string>

#include "frontend/in_place.h"
#include "fuzz_support.h"
#include "reference_encoding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string name = fuzz::scratchFolder().file("text");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::writeFile(name, text);
    test_platform::limitReads(size > 0 ? 1 + data[size - 1] % 64 : 0);

    static RandomSource random = programRandomSource(platform::millisecondTick, nullptr);
    fuzz::require(encodeInPlace(name, random) == ModeOutcome::done, "the in-place run did not complete");
    fuzz::require(IoStatus == 0, "a status was left standing");

    const std::string backup = fuzz::readFile(backupName(name));
    fuzz::require(backup == reference::backupOf(text), "the backup differs from the file's lines");
    fuzz::requireNoFault(test_support::wholeEncodingFault(fuzz::readFile(name), backup),
                         "the file is not an encoding of the backup");
    return 0;
}
