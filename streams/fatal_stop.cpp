// The fatal stop: a report of the failed operation on standard output, and
// the failure's number as the exit status.
#include <string_view>

#include "platform/platform.h"
#include "text_stream.h"

namespace {

constexpr int maxCallersOnConsole = 9;
constexpr int maxCallersElsewhere = 257;

std::string_view hex8(std::uint32_t value, char (&digits)[8]) {
    for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = "0123456789ABCDEF"[value & 15];
    return {digits, 8};
}

std::string_view decimal(std::uint16_t value, char (&digits)[5]) {
    int first = 5;
    do digits[--first] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    return {digits + first, static_cast<std::size_t>(5 - first)};
}

// Writes one report line; false once the report can no longer be written.
bool reportLine(TextStream& report, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) write(report, piece, 0);
    writeLine(report);
    return IoStatus == 0;
}

bool locationLine(TextStream& report, const void* address) {
    char digits[8];
    return reportLine(report, {"  $", hex8(platform::codeOffset(address), digits)});
}

[[noreturn]] void stopAt(io::Status number, const void* location) {
    // A number whose low byte is 0 would read as success.
    const int exitStatus = number % 256 == 0 ? 255 : number % 256;
    IoStatus = io::none;
    // The report has a stream of its own, so that it never lands in the
    // middle of a console line and does not depend on the console stream.
    TextStream report;
    openOnStandardOutput(report);
    const int maxCallers =
        platform::isCharacterDevice(platform::standardOutput()) ? maxCallersOnConsole : maxCallersElsewhere;
    const void* callers[maxCallersElsewhere];
    const int callerCount = platform::callersOf(location, callers, maxCallers);

    char numberDigits[5];
    char locationDigits[8];
    bool writing = reportLine(report, {"Runtime error ", decimal(number, numberDigits), " at $",
                                       hex8(platform::codeOffset(location), locationDigits)});
    if (writing) writing = reportLine(report, {"  $", std::string_view(locationDigits, 8)});
    for (int i = 0; writing && i < callerCount; ++i) writing = locationLine(report, callers[i]);
    if (writing) reportLine(report, {});
    platform::exitProcess(exitStatus);
}

}  // namespace

void fatalStop(io::Status number) { stopAt(number, __builtin_return_address(0)); }

void fatalStopAt(io::Status number, const void* location) { stopAt(number, location); }

void failCheckedStatus() { stopAt(takeStatus(), __builtin_return_address(0)); }
