/*
 * Seeds the generator, regenerates its block on this thread while counting down to the worker's
 * start, and moves between the block here and the worker's batches.
 */
#include "random_source.h"

void random_detail::seed(RandomSource& random) {
    mt19937::seedBlock(random.block, random.seedWord);
    // A clock still at the seeding tick must differ from the remembered value, so that the next
    // draw regenerates too: tick 5 is remembered as 0xFFFFFFFA.
    random.seedWord = ~random.seedWord;
    random.rememberedSeed = random.seedWord;
}

std::uint32_t random_detail::firstWordOfNextBatchOrHere(RandomSource& random) {
    if (random.ahead.worker) {
        ahead_worker::takeNextBatch(random.ahead);
        return *random.ahead.next++;
    }
    random.regenerate(random.block);
    random.blockIndex = 0;
    // With a plan's after of 2, two calls count down and the third asks, handing over the block
    // just regenerated, whose first word is still returned below.
    if (random.untilWorker == 0) {
        random.untilWorker = UINT64_MAX;  // asked once only
        const AheadPlan& plan = random.plan;
        if (plan.start != nullptr && (plan.otherProcessors == nullptr || plan.otherProcessors() >= 1))
            random.ahead.worker = plan.start(random.block, random.regenerate);
    } else {
        --random.untilWorker;
    }
    return temper(random.block[random.blockIndex++]);
}

void random_detail::takeBackFromWorker(RandomSource& random) {
    ahead_worker::takeBack(random.ahead, random.block, random.regenerate);
}

RandomSource::RandomSource(TickCounter tickCounter, mt19937::RegenerateFn regenerateFn, AheadPlan aheadPlan)
    : tick(tickCounter), regenerate(regenerateFn), plan(aheadPlan), untilWorker(aheadPlan.after) {}

RandomSource programRandomSource(TickCounter systemClock, OtherProcessors otherProcessors) {
    return {systemClock, mt19937::bestKernel().regenerate,
            AheadPlan{regenerationsBeforeWorker, ahead_worker::start, otherProcessors}};
}
