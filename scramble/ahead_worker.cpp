#include "ahead_worker.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "random_source.h"

namespace ahead_worker {
namespace {

// Batches in flight: the one in the main thread's hand and those the worker
// may fill meanwhile.
constexpr std::uint64_t ring = 4;
// Regenerations between two looks at whether the worker is to stop: a stop
// waits a fraction of a millisecond, not a whole batch.
constexpr int stopCheck = 1024;

struct Batch {
    std::uint32_t words[batchWords];
    // The block the first of them was regenerated from, for the take-back.
    std::uint32_t from[mt19937::blockSize];
};

}  // namespace

struct Worker {
    // The vector kernels are fastest on a block that starts a cache line.
    alignas(64) std::uint32_t block[mt19937::blockSize];  // the worker's own, the last it regenerated
    Batch batches[ring];
    void* memory = nullptr;  // as malloc gave it
    mt19937::RegenerateFn regenerate = nullptr;
    // A batch is handed over once per batchWords draws: one lock and one
    // condition variable for both sides cost nothing measurable there.
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t filled = 0;  // batches the worker has filled
    std::uint64_t taken = 0;   // batches the main thread has taken, the last of them in hand
    bool stopping = false;
    std::thread thread;
};

namespace {

bool stopping(Worker& worker) {
    const std::lock_guard hold(worker.lock);
    return worker.stopping;
}

// False when the worker was told to stop before the batch was full.
bool fill(Worker& worker, Batch& batch) {
    std::memcpy(batch.from, worker.block, sizeof batch.from);
    for (int word = 0; word < batchWords; ++word) {
        if (word % stopCheck == 0 && stopping(worker)) return false;
        worker.regenerate(worker.block);
        batch.words[word] = random_detail::temper(worker.block[0]);
    }
    return true;
}

void run(Worker* worker) {
    for (std::uint64_t number = 0;; ++number) {
        {
            // Batch `number` takes the place of batch number - ring, which
            // must be older than the one in the main thread's hand.
            std::unique_lock hold(worker->lock);
            worker->changed.wait(hold, [&] { return worker->stopping || number + 1 < worker->taken + ring; });
            if (worker->stopping) return;
        }
        if (!fill(*worker, worker->batches[number % ring])) return;
        {
            const std::lock_guard hold(worker->lock);
            worker->filled = number + 1;
        }
        worker->changed.notify_all();
    }
}

}  // namespace

void Stop::operator()(Worker* worker) const {
    if (worker->thread.joinable()) {
        {
            const std::lock_guard hold(worker->lock);
            worker->stopping = true;
        }
        worker->changed.notify_all();
        worker->thread.join();
    }
    void* memory = worker->memory;
    worker->~Worker();
    std::free(memory);
}

Handle start(const std::uint32_t* block, mt19937::RegenerateFn regenerate) {
    return startWith(block, regenerate,
                     [](void (*body)(Worker*), Worker* worker) { return std::thread(body, worker); });
}

Handle startWith(const std::uint32_t* block, mt19937::RegenerateFn regenerate, MakeThread makeThread) {
    // Whatever fails (memory, threads, the library's own reasons), the
    // draws go on without a worker, as they did before it was asked for.
    // The memory is asked of malloc, which says no, rather than of new.
    std::size_t space = sizeof(Worker) + alignof(Worker);
    void* memory = std::malloc(space);
    if (memory == nullptr) return {};
    void* at = memory;
    std::align(alignof(Worker), sizeof(Worker), at, space);
    try {
        Handle worker(new (at) Worker);
        worker->memory = memory;
        std::memcpy(worker->block, block, sizeof worker->block);
        worker->regenerate = regenerate;
        worker->thread = makeThread(run, worker.get());
        return worker;
    } catch (...) {
        return {};
    }
}

void takeNextBatch(Cursor& cursor) {
    Worker& worker = *cursor.worker;
    std::uint64_t number = 0;
    {
        std::unique_lock hold(worker.lock);
        worker.changed.wait(hold, [&] { return worker.filled > worker.taken; });
        number = worker.taken++;
    }
    worker.changed.notify_all();
    const Batch& batch = worker.batches[number % ring];
    cursor.next = batch.words;
    cursor.end = batch.words + batchWords;
}

void takeBack(Cursor& cursor, std::uint32_t* block, mt19937::RegenerateFn regenerate) {
    const Worker& worker = *cursor.worker;
    if (worker.taken != 0) {
        // The batch in hand is the main thread's alone until it takes the next.
        const Batch& batch = worker.batches[(worker.taken - 1) % ring];
        std::memcpy(block, batch.from, sizeof batch.from);
        for (const std::uint32_t* word = batch.words; word != cursor.next; ++word) regenerate(block);
    }
    cursor = Cursor{};
}

}  // namespace ahead_worker
