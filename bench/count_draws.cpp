// Usage: count_draws FILE
// Prints how many draws the program makes on FILE: n - 2 for every word of
// n >= 3 letters (bytes 192 to 255), up to the first byte 26, which ends the
// text as it does for the program.
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::uint64_t draws = 0;
    std::uint64_t letters = 0;
    unsigned char buffer[1 << 16];
    bool ended = false;
    while (!ended) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] == 26) {
                ended = true;
                break;
            }
            if (buffer[i] >= 192) {
                ++letters;
                continue;
            }
            if (letters > 2) draws += letters - 2;
            letters = 0;
        }
    }
    if (letters > 2) draws += letters - 2;
    std::fclose(file);
    std::printf("%llu\n", static_cast<unsigned long long>(draws));
    return 0;
}
