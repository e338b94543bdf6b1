// The random source with a worker thread against the same source without
// one, over scripted clocks: the draws must take the same outputs whatever
// the clock reads and wherever that falls in the worker's batches. Also
// built under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "scramble/ahead_worker.h"
#include "scramble/random_source.h"
#include "scripted_clock.h"

using test_support::scriptedClock;
using test_support::sourceWithTicks;

namespace {

constexpr std::uint64_t batch = ahead_worker::batchWords;
constexpr std::uint32_t firstTick = 5489;

struct ClockScript {
    const char* name;
    std::uint64_t after;                  // regenerations before the worker is asked for
    std::set<std::uint64_t> complements;  // draws at which the clock reads the first tick's complement
    std::uint64_t draws = 5 * batch;
    bool workerAtEnd = true;          // no complement after the start: the worker served to the end
    std::uint64_t pauseAt = 0;        // a draw before which the main thread sleeps and the worker fills its ring
    std::uint64_t complementRun = 0;  // from the last of `complements`, this many complement draws in a row
};

void PrintTo(const ClockScript& s, std::ostream* out) { *out << s.name; }

// The worker's start is draw `after`; batch b serves draws after + 1 + b * batch on.
constexpr std::uint64_t started = 100;
constexpr std::uint64_t firstOfBatch(std::uint64_t b) { return started + 1 + b * batch; }

const ClockScript clockScripts[] = {
    {"FirstDrawSeedsAndStartsTheWorker", 0, {}},
    {"WorkerStartsAfterSomeDraws", started, {}},
    {"ComplementAtTheDrawThatWouldStartTheWorker", started, {started}},
    {"ComplementBeforeAnyBatchIsTaken", started, {started + 1}, 3 * batch, false},
    {"ComplementAtABatchsFirstDraw", started, {firstOfBatch(2)}, 5 * batch, false},
    {"ComplementAtABatchsLastDraw", started, {firstOfBatch(2) - 1}, 5 * batch, false},
    {"ComplementsInAPair", started, {firstOfBatch(1) + 17, firstOfBatch(1) + 18}, 3 * batch, false},
    {"ComplementsSingleAndApart",
     started,
     {firstOfBatch(0) + 5, firstOfBatch(0) + 7, firstOfBatch(3)},
     5 * batch,
     false},
    {"BlockUsedUpWhileTheClockReadsTheComplement", started, {firstOfBatch(1) + 3}, 3 * batch, false, 0, 1500},
    {"MainThreadPausesWhileTheWorkerFillsItsRing", started, {}, 8 * batch, true, firstOfBatch(1) + 9},
};

// The outputs of `draws` draws, each a clock reading and an output, from a
// source on `plan`.
std::vector<std::uint32_t> outputs(const ClockScript& s, AheadPlan plan, bool* workerAtEnd = nullptr) {
    RandomSource random = sourceWithTicks({firstTick}, mt19937::regeneratePortable, plan);
    const std::uint64_t lastComplement = s.complements.empty() ? 0 : *s.complements.rbegin();
    scriptedClock.readsComplement = [&s, lastComplement](std::uint64_t read) {
        return s.complements.contains(read) || (read > lastComplement && read < lastComplement + s.complementRun);
    };
    std::vector<std::uint32_t> taken(s.draws);
    for (std::uint64_t k = 0; k < s.draws; ++k) {
        if (k == s.pauseAt && k != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reseedFromClock(random);
        taken[k] = random_detail::nextOutput(random);
        // What nextOutput asserts in debug builds.
        if (random.ahead.worker) {
            EXPECT_EQ(random.blockIndex, 1) << "draw " << k;
        }
    }
    EXPECT_EQ(scriptedClock.reads, s.draws);
    if (workerAtEnd != nullptr) *workerAtEnd = random.ahead.worker != nullptr;
    return taken;
}

class ClockScripts : public testing::TestWithParam<ClockScript> {};

TEST_P(ClockScripts, WorkerGivesTheSameDrawsAsTheMainThreadAlone) {
    const ClockScript& s = GetParam();
    const std::vector<std::uint32_t> alone = outputs(s, noWorker);
    bool workerAtEnd = false;
    const std::vector<std::uint32_t> withWorker = outputs(s, {s.after, ahead_worker::start}, &workerAtEnd);
    ASSERT_EQ(withWorker.size(), alone.size());
    for (std::uint64_t k = 0; k < alone.size(); ++k) ASSERT_EQ(withWorker[k], alone[k]) << "draw " << k;
    EXPECT_EQ(workerAtEnd, s.workerAtEnd);
}

INSTANTIATE_TEST_SUITE_P(AheadWorker, ClockScripts, testing::ValuesIn(clockScripts),
                         [](const testing::TestParamInfo<ClockScript>& info) { return std::string(info.param.name); });

// Threads that cannot be had, as the library reports them.
std::thread noThread(void (*)(ahead_worker::Worker*), ahead_worker::Worker*) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
std::thread noMemoryForTheThread(void (*)(ahead_worker::Worker*), ahead_worker::Worker*) { throw std::bad_alloc(); }
ahead_worker::Handle startNoThread(const std::uint32_t* block, mt19937::RegenerateFn regenerate) {
    return ahead_worker::startWith(block, regenerate, noThread);
}
ahead_worker::Handle startNoMemory(const std::uint32_t* block, mt19937::RegenerateFn regenerate) {
    return ahead_worker::startWith(block, regenerate, noMemoryForTheThread);
}

TEST(AheadWorker, AThreadThatCannotStartLeavesTheDrawsAsTheyWere) {
    const ClockScript s{"", started, {firstOfBatch(1)}, 3 * batch, false};
    const std::vector<std::uint32_t> alone = outputs(s, noWorker);
    for (const ahead_worker::StartFn start : {startNoThread, startNoMemory}) {
        bool workerAtEnd = true;
        EXPECT_EQ(outputs(s, {s.after, start}, &workerAtEnd), alone);
        EXPECT_FALSE(workerAtEnd);
    }
}

// A regeneration far cheaper than a draw: the worker keeps ahead, and the
// main thread takes batch after batch from a full ring without waiting, the
// hand-over racing the worker's next batch.
void cheapRegenerate(std::uint32_t* block) { block[0] = block[0] * 1664525u + block[1]++; }

TEST(AheadWorker, AWorkerThatStaysAheadHandsOverTheSameDraws) {
    const ClockScript s{"", 0, {}, 40 * batch};
    const auto run = [&s](AheadPlan plan) {
        RandomSource random = sourceWithTicks({firstTick}, cheapRegenerate, plan);
        scriptedClock.readsComplement = {};
        std::vector<std::uint32_t> taken(s.draws);
        for (std::uint32_t& output : taken) {
            reseedFromClock(random);
            output = random_detail::nextOutput(random);
        }
        EXPECT_EQ(random.ahead.worker != nullptr, plan.start != nullptr);
        return taken;
    };
    EXPECT_EQ(run({0, ahead_worker::start}), run(noWorker));
}

// A regeneration slow enough that a batch takes seconds. It spins rather than
// sleeps: Windows rounds a sleep this short down to none at all.
std::atomic<int> slowRegenerations{0};
void slowRegenerate(std::uint32_t* block) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {}
    mt19937::regeneratePortable(block);
    ++slowRegenerations;
}

TEST(AheadWorker, AStopDoesNotWaitOutTheBatch) {
    RandomSource random = sourceWithTicks({firstTick}, slowRegenerate, {0, ahead_worker::start});
    reseedFromClock(random);
    random_detail::nextOutput(random);
    ASSERT_NE(random.ahead.worker, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    random.ahead.worker.reset();
    EXPECT_LT(slowRegenerations.load(), batch / 2);
}

TEST(AheadWorker, SourcesWithWorkersCanBeMovedAndReplaced) {
    const ClockScript s{"", 0, {}, 2 * batch};
    const std::vector<std::uint32_t> alone = outputs(s, noWorker);
    RandomSource random = sourceWithTicks({firstTick}, mt19937::regeneratePortable, {0, ahead_worker::start});
    for (std::uint64_t k = 0; k < batch + 5; ++k) {
        reseedFromClock(random);
        random_detail::nextOutput(random);
    }
    RandomSource moved = std::move(random);
    for (std::uint64_t k = batch + 5; k < s.draws; ++k) {
        reseedFromClock(moved);
        ASSERT_EQ(random_detail::nextOutput(moved), alone[k]) << "draw " << k;
    }
    // Replacing a source whose worker runs stops that worker.
    moved = sourceWithTicks({firstTick});
    EXPECT_EQ(moved.ahead.worker, nullptr);
}

}  // namespace
