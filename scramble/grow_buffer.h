// A buffer of plain values that grows by doubling and never shrinks, so that
// its memory follows the largest thing it ever held. Running out of memory
// is the fatal stop with io::notEnoughMemory, as for any other failure that
// nobody can handle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "streams/io_status.h"
#include "streams/memory.h"

template <class T>
class GrowBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowBuffer() = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    ~GrowBuffer() { std::free(items_); }

    T* data() { return items_; }
    const T* data() const { return items_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return items_[i]; }

    void clear() { size_ = 0; }

    void push(T item) {
        if (size_ == capacity_) [[unlikely]]
            reserve(capacity_ == 0 ? 256 : capacity_ * 2);
        items_[size_++] = item;
    }

    // Room for `count` more items, growing by doubling at least.
    void reserveMore(std::size_t count) {
        if (count > capacity_ - size_) [[unlikely]]
            reserve(std::max(size_ + count, capacity_ * 2));
    }

    // New items are left as they are: the caller fills them.
    void resize(std::size_t count) {
        reserve(count);
        size_ = count;
    }

    void reserve(std::size_t count) {
        if (count <= capacity_) return;
        if (count > SIZE_MAX / sizeof(T)) fatalStop(io::notEnoughMemory);
        items_ = static_cast<T*>(growMemory(items_, count * sizeof(T)));
        capacity_ = count;
    }

private:
    T* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
