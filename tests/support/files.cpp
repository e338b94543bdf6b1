/*
 * Converts the tests' Russian texts between UTF-8 and the two code pages, and handles the files
 * and scratch folders that tests work on. Both conversions from UTF-8 run through convert, which
 * decodes a character at a time and asks a mapping for its byte; a character outside the mapping
 * throws, so a mistyped test text does not pass unnoticed. File names travel as bytes and become
 * paths through pathOf just before use. A ScratchDir makes a fresh folder when constructed and
 * removes it with its contents when destroyed.
 */
#include "files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {
namespace {

// Takes one character and moves `i` past it. One and two byte sequences are enough for ASCII and
// Russian letters; longer ones throw, as does a lead byte at the very end. For D0 90 the lead
// gives 0x10 << 6 = 0x400 and the second byte adds 0x10, which makes 0x410.
unsigned nextCodePoint(std::string_view utf8, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) != 0xC0 || i >= utf8.size()) throw std::invalid_argument("unexpected UTF-8");
    return ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3Fu);
}

template <class Map>
std::string convert(std::string_view utf8, Map map) {
    std::string out;
    // The loop has no step of its own, because nextCodePoint advances `i`.
    for (std::size_t i = 0; i < utf8.size();) out += static_cast<char>(map(nextCodePoint(utf8, i)));
    return out;
}

}  // namespace

std::string cp1251(std::string_view utf8) {
    return convert(utf8, [](unsigned c) -> unsigned {
        if (c < 0x80) return c;
        // The 64 letters lie in one run in both encodings, so an offset does: 0x44F becomes 0xC0 +
        // 0x3F = 0xFF. The letters 0x401 and 0x451 lie outside the run and need their own lines.
        if (c >= 0x410 && c <= 0x44F) return 0xC0 + (c - 0x410);
        if (c == 0x401) return 0xA8;
        if (c == 0x451) return 0xB8;
        throw std::invalid_argument("no place in code page 1251");
    });
}

std::string cp866(std::string_view utf8) {
    return convert(utf8, [](unsigned c) -> unsigned {
        if (c < 0x80) return c;
        // Code page 866 splits the small letters: 0x43F ends the first run at 0xAF, and 0x440
        // starts the second at 0xE0, with other symbols between them.
        if (c >= 0x410 && c <= 0x43F) return 0x80 + (c - 0x410);
        if (c >= 0x440 && c <= 0x44F) return 0xE0 + (c - 0x440);
        if (c == 0x401) return 0xF0;
        if (c == 0x451) return 0xF1;
        throw std::invalid_argument("no place in code page 866");
    });
}

std::string utf8FromCp1251(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // The last branch yields 0x451 for 0xB8 but also for bytes that are no letters; the check
        // below throws on those before the value is used.
        const unsigned codePoint = c < 0x80 ? c : c >= 0xC0 ? 0x410 + (c - 0xC0) : c == 0xA8 ? 0x401 : 0x451;
        if (c >= 0x80 && c < 0xC0 && c != 0xA8 && c != 0xB8)
            throw std::invalid_argument("not a letter of the test texts");
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else {
            // Two bytes hold every code point that gets here, as none exceeds 0x451. 0x44F becomes
            // 0xC0 | 0x11 = 0xD1 and 0x80 | 0x0F = 0x8F.
            out += static_cast<char>(0xC0 | (codePoint >> 6));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }
    return out;
}

#ifdef _WIN32
std::filesystem::path pathOf(std::string_view bytes) {
    const int size = static_cast<int>(bytes.size());
    // The first call, without a buffer, only measures. As the size is given, no terminating null
    // is counted, and an empty name gives length 0 and an empty path.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
    return wide;
}

std::string bytesOf(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    const int size = static_cast<int>(wide.size());
    // A character that the system's code page lacks is replaced by a substitute without an error,
    // so such a name does not survive the way back through pathOf.
    const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

ScratchDir::ScratchDir() : ScratchDir(std::filesystem::temp_directory_path()) {}

ScratchDir::ScratchDir(const std::filesystem::path& temporary) {
    const std::string stem = "slovotasovalka-test-" + std::to_string(::GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; path_.empty(); ++attempt) {
        if (attempt == 1000) throw std::runtime_error("no fresh scratch folder");
        const std::filesystem::path candidate = temporary / (stem + std::to_string(::GetTickCount() + attempt));
        // create_directory returns false when the folder exists already, so a name in use leads to
        // another attempt and a folder is not shared.
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
}
#else
std::filesystem::path pathOf(std::string_view bytes) { return bytes; }
std::string bytesOf(const std::filesystem::path& path) { return path.string(); }

ScratchDir::ScratchDir() : ScratchDir(std::filesystem::temp_directory_path()) {}

ScratchDir::ScratchDir(const std::filesystem::path& base) {
    std::string pattern = (base / "slovotasovalka-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, which is why it gets the string's own
    // buffer and why the pattern must end with them.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

ScratchDir::~ScratchDir() {
    // The calls below report into this instead of throwing: an exception leaving a destructor
    // would end the test program.
    std::error_code ignored;
#ifdef _WIN32
    // A read-only file cannot be removed here.
    for (std::filesystem::recursive_directory_iterator entry(path_, ignored), end; !ignored && entry != end;
         entry.increment(ignored))
        ::SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    // A test may have taken away its own rights to the folder, and without them its entries could
    // not be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // For an empty file this sets the fail state of `bytes`, which does no harm: str() still
    // returns an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

bool opensForWriting(const std::string& path) {
    // Append mode keeps the contents, where plain output mode would cut the file to nothing. A
    // missing file is created by the attempt.
    return std::ofstream(pathOf(path), std::ios::binary | std::ios::app).is_open();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed opening leaves the stream in a failed state too, so this one check covers it as
    // well as the write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace test_support
