// A second thread that does the random source's regenerations ahead of the
// draws. From the block it is given it regenerates again and again, as
// draws with a new tick would, and hands over the tempered first word of
// each block in batches. The main thread still reads the clock before every
// draw and applies the rule (random_source.h): a new tick takes the next
// word handed over, and the first complement tick takes the generator back,
// as the rest of a block is only ever made on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "mt_kernel.h"

namespace ahead_worker {

// One hand-over, one lock, per this many draws.
constexpr int batchWords = 16384;

struct Worker;
// Stops the thread, waits for it and frees what it used. The program never
// gets here: it ends its process without waiting for the thread.
struct Stop {
    void operator()(Worker* worker) const;
};
using Handle = std::unique_ptr<Worker, Stop>;

// What the main thread holds: the words of the batch in hand that it has
// not taken yet, and the worker. Empty when no worker runs.
struct Cursor {
    const std::uint32_t* next = nullptr;
    const std::uint32_t* end = nullptr;
    Handle worker;
};

// How a random source gets its worker: from the block whose first word the
// main thread has just taken; an empty handle leaves every regeneration to
// the main thread.
using StartFn = Handle (*)(const std::uint32_t* block, mt19937::RegenerateFn regenerate);

// A worker with its thread running, or none when anything it needs (memory,
// a thread) cannot be had.
Handle start(const std::uint32_t* block, mt19937::RegenerateFn regenerate);
// The same with the thread made by `makeThread` rather than std::thread's
// constructor, for a test to make it fail.
using MakeThread = std::thread (*)(void (*body)(Worker*), Worker* worker);
Handle startWith(const std::uint32_t* block, mt19937::RegenerateFn regenerate, MakeThread makeThread);
// Gives the batch in hand back to the worker and fills the cursor with the
// next one, waiting for it as long as it takes.
void takeNextBatch(Cursor& cursor);

// Stops the worker and writes to `block` the block whose first word was the
// last one taken: the block the worker started from when none was taken.
void takeBack(Cursor& cursor, std::uint32_t* block, mt19937::RegenerateFn regenerate);

}  // namespace ahead_worker
