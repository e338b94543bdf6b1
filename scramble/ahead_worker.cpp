#include "ahead_worker.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "random_source.h"

namespace ahead_worker {
namespace {

// Batches in flight: the one in the main thread's hand and those the worker
// may fill meanwhile.
constexpr std::uint32_t ring = 4;
// How often a side that waits looks again before it sleeps: a microsecond
// or so. A side that has to sleep asks to be woken only when the other is
// well ahead, so that the two wake each other seldom: a wake-up costs far
// more than a batch's hand-over.
constexpr int spins = 32;

struct Batch {
    std::uint32_t words[batchWords];
    // The block the first of them was regenerated from, for the take-back.
    std::uint32_t from[mt19937::blockSize];
};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The counts only grow, and wrap; the differences between them stay small.
bool reached(std::uint32_t count, std::uint32_t target) { return static_cast<std::int32_t>(count - target) >= 0; }

}  // namespace

struct Worker {
    Batch batches[ring];
    alignas(64) std::uint32_t block[mt19937::blockSize];  // the worker's own, the last it regenerated
    mt19937::RegenerateFn regenerate = nullptr;
    // Written by the worker: batches filled, and the count of released ones
    // at which it wants to be woken.
    alignas(64) std::atomic<std::uint32_t> filled{0};
    std::atomic<std::uint32_t> wakeWorkerAt{0};
    // Written by the main thread: batches it is done with, whether the worker
    // is to stop, and the count of filled ones at which it wants to be woken.
    alignas(64) std::atomic<std::uint32_t> released{0};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint32_t> wakeMainAt{0};
    // The main thread's own: batches taken, the last of them in hand.
    std::uint32_t taken = 0;
    std::thread thread;
};

namespace {

// Waits until batch `number` has a free place in the ring; false once the
// worker is to stop.
bool waitForRoom(Worker& worker, std::uint32_t number) {
    const std::uint32_t room = number - ring + 1;  // released batches that free its place
    for (int spin = 0; spin < spins; ++spin) {
        if (worker.stopping.load(std::memory_order_acquire)) return false;
        if (reached(worker.released.load(std::memory_order_acquire), room)) return true;
        relax();
    }
    // Asleep until half the ring is free. The wish is written before the
    // count is read, and the main thread writes the count before it reads
    // the wish: one of the two sees the other.
    worker.wakeWorkerAt.store(room + ring / 2 - 1, std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t released = worker.released.load(std::memory_order_seq_cst);
        if (worker.stopping.load(std::memory_order_acquire)) return false;
        if (reached(released, room + ring / 2 - 1)) return true;
        worker.released.wait(released, std::memory_order_acquire);
    }
}

void fill(Worker& worker, Batch& batch) {
    std::memcpy(batch.from, worker.block, sizeof batch.from);
    for (std::uint32_t& word : batch.words) {
        worker.regenerate(worker.block);
        word = random_detail::temper(worker.block[0]);
    }
}

void run(Worker& worker) {
    for (std::uint32_t number = 0; waitForRoom(worker, number); ++number) {
        fill(worker, worker.batches[number % ring]);
        worker.filled.store(number + 1, std::memory_order_seq_cst);
        if (reached(number + 1, worker.wakeMainAt.load(std::memory_order_seq_cst))) worker.filled.notify_one();
    }
}

// Waits until the worker has filled the batch after those taken.
void waitForBatch(Worker& worker) {
    for (int spin = 0; spin < spins; ++spin) {
        if (worker.filled.load(std::memory_order_acquire) != worker.taken) return;
        relax();
    }
    // Asleep until all but one place of the ring is filled, so that the
    // worker goes on meanwhile; the first batch alone is waited for, as the
    // draws before it were made here.
    const std::uint32_t wanted = worker.taken + (worker.taken == 0 ? 1 : ring - 1);
    worker.wakeMainAt.store(wanted, std::memory_order_seq_cst);
    for (;;) {
        const std::uint32_t filled = worker.filled.load(std::memory_order_seq_cst);
        if (reached(filled, wanted)) return;
        worker.filled.wait(filled, std::memory_order_acquire);
    }
}

}  // namespace

void Stop::operator()(Worker* worker) const {
    if (worker->thread.joinable()) {
        worker->stopping.store(true, std::memory_order_release);
        // A change of the count wakes a worker that sleeps on it.
        worker->released.fetch_add(1, std::memory_order_release);
        worker->released.notify_one();
        worker->thread.join();
    }
    delete worker;
}

Handle start(const std::uint32_t* block, mt19937::RegenerateFn regenerate) {
    Handle worker(new (std::nothrow) Worker);
    if (!worker) return worker;
    std::memcpy(worker->block, block, sizeof worker->block);
    worker->regenerate = regenerate;
    // The library reports a thread that cannot be made this way only; the
    // draws then go on as before.
    try {
        worker->thread = std::thread(run, std::ref(*worker));
    } catch (const std::system_error&) {
        return {};
    }
    return worker;
}

Handle startOnSecondProcessor(const std::uint32_t* block, mt19937::RegenerateFn regenerate) {
    if (platform::usableProcessors() < 2) return {};
    return start(block, regenerate);
}

void takeNextBatch(Cursor& cursor) {
    Worker& worker = *cursor.worker;
    if (worker.taken != 0) {
        worker.released.store(worker.taken, std::memory_order_seq_cst);
        if (reached(worker.taken, worker.wakeWorkerAt.load(std::memory_order_seq_cst))) worker.released.notify_one();
    }
    waitForBatch(worker);
    const Batch& batch = worker.batches[worker.taken % ring];
    ++worker.taken;
    // The words were written on the other core: asked for all at once, they
    // come over together rather than one line per miss, a draw at a time.
    constexpr int line = 64 / sizeof(std::uint32_t);
    for (int at = 0; at < batchWords; at += line) __builtin_prefetch(batch.words + at, 0, 2);
    cursor.next = batch.words;
    cursor.end = batch.words + batchWords;
}

void takeBack(Cursor& cursor, std::uint32_t* block, mt19937::RegenerateFn regenerate) {
    const Worker& worker = *cursor.worker;
    if (worker.taken != 0) {
        const Batch& batch = worker.batches[(worker.taken - 1) % ring];
        std::memcpy(block, batch.from, sizeof batch.from);
        for (const std::uint32_t* word = batch.words; word != cursor.next; ++word) regenerate(block);
    }
    cursor = Cursor{};
}

}  // namespace ahead_worker
