// Files and texts for tests and fuzz targets alike, with no test framework
// behind them: code page conversion, scratch folders, whole-file reads and
// writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// UTF-8 text to code page 1251 (input texts) or 866 (console texts); only
// ASCII and Cyrillic letters are expected.
std::string cp1251(std::string_view utf8);
std::string cp866(std::string_view utf8);
// Code page 1251 bytes (ASCII, А to я, Ё and ё) back in UTF-8.
std::string utf8FromCp1251(std::string_view bytes);

// A file name as the bytes the program is given, and the same name as a
// std::filesystem path. On Windows the bytes are in the ANSI code page, as
// the program's kernel32 calls take them, which std::filesystem does not use
// for std::string.
std::filesystem::path pathOf(std::string_view bytes);
std::string bytesOf(const std::filesystem::path& path);

// A fresh folder that is removed with everything in it, in the system's
// folder for temporary files or in `base`.
class ScratchDir {
public:
    ScratchDir();
    explicit ScratchDir(const std::filesystem::path& base);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return bytesOf(path_ / pathOf(name)); }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);
// Whether this process can open the file for writing, leaving it as it is:
// not a read-only file, unless the system lets the process write anyway (a
// process of root's, Wine's included).
bool opensForWriting(const std::string& path);

#ifdef _WIN32
inline const std::string nullDevice = "NUL";
#else
inline const std::string nullDevice = "/dev/null";
#endif

}  // namespace test_support
