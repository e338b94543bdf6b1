// Usage: mt_floor DRAWS
// Regenerates an MT19937 block DRAWS times with the fastest kernel that this
// processor runs, as the program does once per draw, and nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "scramble/mt_kernel.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DRAWS\n", argv[0]);
        return 2;
    }
    const unsigned long long draws = std::strtoull(argv[1], nullptr, 10);
    const mt19937::Kernel& kernel = mt19937::bestKernel();

    alignas(64) std::uint32_t block[mt19937::blockSize];
    mt19937::seedBlock(block, 5489u);

    for (unsigned long long draw = 0; draw < draws; ++draw) kernel.regenerate(block);
    // Printing a word keeps the work observable.
    std::printf("%s %llu %u\n", kernel.name, draws, static_cast<unsigned>(block[0]));
    return 0;
}
