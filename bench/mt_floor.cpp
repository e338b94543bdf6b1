// Usage: mt_floor DRAWS
// What the rule itself costs, and nothing else: DRAWS times, one clock
// reading and one regeneration of an MT19937 block with the fastest kernel
// that this processor runs, as the program makes them once per draw.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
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

    std::uint32_t ticks = 0;
    for (unsigned long long draw = 0; draw < draws; ++draw) {
        ticks += platform::millisecondTick();
        kernel.regenerate(block);
    }
    // Printing keeps the work observable.
    std::printf("%s %llu %u\n", kernel.name, draws, static_cast<unsigned>(block[0] ^ ticks));
    return 0;
}
