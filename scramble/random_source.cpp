#include "random_source.h"

#include "streams/tick.h"

void random_detail::seed(RandomSource& random) {
    mt19937::seedBlock(random.block, random.seedWord);
    random.seedWord = ~random.seedWord;
    random.rememberedSeed = random.seedWord;
}

std::uint32_t random_detail::firstWordWithWorker(RandomSource& random) {
    if (!random.ahead.worker) {
        regenerateHere(random);
        random.untilWorker = UINT64_MAX;  // asked once only
        if (random.plan.start != nullptr) random.ahead.worker = random.plan.start(random.block, random.regenerate);
        return temper(random.block[random.blockIndex++]);
    }
    ahead_worker::takeNextBatch(random.ahead);
    return *random.ahead.next++;
}

void random_detail::takeBackFromWorker(RandomSource& random) {
    ahead_worker::takeBack(random.ahead, random.block, random.regenerate);
}

RandomSource::RandomSource() : RandomSource(millisecondTick, mt19937::bestKernel().regenerate, workerWhereItPays) {}

RandomSource::RandomSource(TickCounter tickCounter, mt19937::RegenerateFn regenerateFn, AheadPlan aheadPlan)
    : tick(tickCounter), regenerate(regenerateFn), plan(aheadPlan), untilWorker(aheadPlan.after) {}

RandomSource& processRandomSource() {
    // Never destroyed: the process ends without stopping or waiting for a worker.
    static RandomSource& random = *new RandomSource;
    return random;
}
