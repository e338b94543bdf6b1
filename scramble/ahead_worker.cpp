#include "ahead_worker.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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

// One side's sleep: whether it sleeps, and the count of the other side at
// which it wants to be woken.
struct Sleep {
    std::atomic<bool> asleep{false};
    std::atomic<std::uint32_t> wakeAt{0};
    std::condition_variable wake;
};

struct Worker {
    Batch batches[ring];
    alignas(64) std::uint32_t block[mt19937::blockSize];  // the worker's own, the last it regenerated
    mt19937::RegenerateFn regenerate = nullptr;
    // Written by the worker: batches filled.
    alignas(64) std::atomic<std::uint32_t> filled{0};
    // Written by the main thread: batches it is done with, and whether the
    // worker is to stop.
    alignas(64) std::atomic<std::uint32_t> released{0};
    std::atomic<bool> stopping{false};
    // The main thread's own: batches taken, the last of them in hand.
    std::uint32_t taken = 0;
    // C++20's atomic wait loses wake-ups in MinGW's library (GCC 12): the
    // sleeps are a condition variable's.
    alignas(64) std::mutex sleepLock;
    Sleep mainSleep;
    Sleep workerSleep;
    std::thread thread;
};

namespace {

// Sleeps until `ready()`, asking to be woken when the other side's count
// reaches `wakeAt`. This side says that it sleeps before it looks at the
// count, the other writes its count before it looks whether anyone sleeps:
// one of the two sees the other.
template <typename Ready>
void sleepUntil(Worker& worker, Sleep& sleep, std::uint32_t wakeAt, Ready ready) {
    sleep.wakeAt.store(wakeAt, std::memory_order_relaxed);
    sleep.asleep.store(true, std::memory_order_seq_cst);
    {
        std::unique_lock lock(worker.sleepLock);
        sleep.wake.wait(lock, ready);
    }
    sleep.asleep.store(false, std::memory_order_relaxed);
}

// Called once this side's count has grown to `count`.
void wakeIfDue(Worker& worker, Sleep& sleep, std::uint32_t count) {
    if (!sleep.asleep.load(std::memory_order_seq_cst)) return;
    if (!reached(count, sleep.wakeAt.load(std::memory_order_relaxed))) return;
    const std::lock_guard lock(worker.sleepLock);
    sleep.wake.notify_one();
}

// Waits until batch `number` has a free place in the ring; false once the
// worker is to stop.
bool waitForRoom(Worker& worker, std::uint32_t number) {
    const std::uint32_t room = number - ring + 1;  // released batches that free its place
    for (int spin = 0; spin < spins; ++spin) {
        if (worker.stopping.load(std::memory_order_acquire)) return false;
        if (reached(worker.released.load(std::memory_order_acquire), room)) return true;
        relax();
    }
    // Asleep until half the ring is free.
    const std::uint32_t halfFree = room + ring / 2 - 1;
    sleepUntil(worker, worker.workerSleep, halfFree, [&] {
        return worker.stopping.load(std::memory_order_acquire) ||
               reached(worker.released.load(std::memory_order_seq_cst), halfFree);
    });
    return !worker.stopping.load(std::memory_order_acquire);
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
        wakeIfDue(worker, worker.mainSleep, number + 1);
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
    sleepUntil(worker, worker.mainSleep, wanted,
               [&] { return reached(worker.filled.load(std::memory_order_seq_cst), wanted); });
}

}  // namespace

void Stop::operator()(Worker* worker) const {
    if (worker->thread.joinable()) {
        worker->stopping.store(true, std::memory_order_seq_cst);
        {
            const std::lock_guard lock(worker->sleepLock);
            worker->workerSleep.wake.notify_one();
        }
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

void takeNextBatch(Cursor& cursor) {
    Worker& worker = *cursor.worker;
    if (worker.taken != 0) {
        worker.released.store(worker.taken, std::memory_order_seq_cst);
        wakeIfDue(worker, worker.workerSleep, worker.taken);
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
