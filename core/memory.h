// Allocation for the whole library. Every allocation goes through Allocate, which never
// throws and returns null on failure; tests can make the N-th allocation fail to prove that
// each failure path is clean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace texload {

// Returns null when the request cannot be met (or a test asked for a failure).
void* Allocate(size_t bytes) noexcept;
void Free(void* p) noexcept;

// Test hook: the n-th allocation from now on (1 = the next one) fails, and every later one
// succeeds again. 0 switches injection off. Counting is per thread, so tests may run in
// parallel with other threads allocating.
void FailAllocationAfter(uint64_t n) noexcept;
// Number of allocations made on this thread since the process started (for sweeps).
uint64_t AllocationCount() noexcept;

template <class T, class... Args>
T* New(Args&&... args) noexcept {
    void* p = Allocate(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void Delete(T* p) noexcept {
    if (p) {
        p->~T();
        Free(p);
    }
}

// An owning array of trivially constructible elements (pixels, rows of FloatColor, tables).
// The elements are left uninitialised; Reset frees, and so does the destructor.
template <class T>
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept : data_(other.data_), count_(other.count_) {
        other.data_ = nullptr;
        other.count_ = 0;
    }
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            Reset();
            std::swap(data_, other.data_);
            std::swap(count_, other.count_);
        }
        return *this;
    }
    ~Buffer() { Reset(); }

    // Frees what was held and allocates count elements; false (and empty) on failure or when
    // count x sizeof(T) does not fit in size_t.
    bool Allocate(size_t count) noexcept {
        Reset();
        if (count > SIZE_MAX / sizeof(T)) return false;
        data_ = static_cast<T*>(texload::Allocate(count * sizeof(T)));
        if (!data_) return false;
        count_ = count;
        return true;
    }
    void Reset() noexcept {
        Free(data_);
        data_ = nullptr;
        count_ = 0;
    }
    // Gives up ownership; the caller frees with texload::Free.
    T* Release() noexcept {
        T* p = data_;
        data_ = nullptr;
        count_ = 0;
        return p;
    }

    T* get() const noexcept { return data_; }
    size_t size() const noexcept { return count_; }
    T& operator[](size_t i) const noexcept { return data_[i]; }
    explicit operator bool() const noexcept { return data_ != nullptr; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

}  // namespace texload
