#include "random_source.h"

#include "streams/tick.h"

void random_detail::seed(RandomSource& random) {
    mt19937::seedBlock(random.block, random.seedWord);
    random.seedWord = ~random.seedWord;
    random.rememberedSeed = random.seedWord;
}

RandomSource::RandomSource() : RandomSource(millisecondTick, mt19937::bestKernel().regenerate) {}

RandomSource::RandomSource(TickCounter tickCounter, mt19937::RegenerateFn regenerateFn)
    : tick(tickCounter), regenerate(regenerateFn) {}

RandomSource& processRandomSource() {
    static RandomSource random;
    return random;
}
