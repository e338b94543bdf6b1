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
// How often a side that waits looks again before it sleeps: a few
// microseconds, against the hundred or so that a batch takes.
constexpr int spins = 256;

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

}  // namespace

struct Worker {
    Batch batches[ring];
    alignas(64) std::uint32_t block[mt19937::blockSize];  // the worker's own, the last it regenerated
    mt19937::RegenerateFn regenerate = nullptr;
    // The counts only grow, and wrap; the differences between them stay small.
    // Written by the worker: batches filled.
    alignas(64) std::atomic<std::uint32_t> filled{0};
    // Written by the main thread: batches it is done with, and whether the
    // worker is to stop.
    alignas(64) std::atomic<std::uint32_t> released{0};
    std::atomic<bool> stopping{false};
    // The main thread's own: batches taken, the last of them in hand.
    std::uint32_t taken = 0;
    std::thread thread;
};

namespace {

// Waits until batch `number` has a free place in the ring; false once the
// worker is to stop.
bool waitForRoom(Worker& worker, std::uint32_t number) {
    for (int spin = 0;; ++spin) {
        const std::uint32_t released = worker.released.load(std::memory_order_acquire);
        if (worker.stopping.load(std::memory_order_relaxed)) return false;
        if (number - released < ring) return true;
        if (spin < spins)
            relax();
        else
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
        worker.filled.store(number + 1, std::memory_order_release);
        worker.filled.notify_one();
    }
}

}  // namespace

void Stop::operator()(Worker* worker) const {
    if (worker->thread.joinable()) {
        worker->stopping.store(true, std::memory_order_relaxed);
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
        worker.released.store(worker.taken, std::memory_order_release);
        worker.released.notify_one();
    }
    for (int spin = 0;; ++spin) {
        const std::uint32_t filled = worker.filled.load(std::memory_order_acquire);
        if (filled != worker.taken) break;
        if (spin < spins)
            relax();
        else
            worker.filled.wait(filled, std::memory_order_acquire);
    }
    const Batch& batch = worker.batches[worker.taken % ring];
    ++worker.taken;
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
