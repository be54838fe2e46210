// The allocator of this test program: malloc, calloc, realloc, free and the aligned allocators,
// defined here so that every allocation in the process (the library, libpng, zlib, libjpeg, the
// C++ runtime, the software device) comes through them. They hand the work to the C library's
// own allocator, count calls so that any one of them can be made to fail, and keep the bytes in
// use (by the usable size of each block, the same at allocation and release) for the heap meter.
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "heap_meter.h"
#include "malloc_control.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

thread_local uint64_t failAt = 0;  // 0: no failure asked for
thread_local uint64_t calls = 0;
std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};

// Counts a call; true when this one is to fail.
bool Fails() {
    ++calls;
    return failAt != 0 && --failAt == 0;
}

void Counted(void* p) {
    if (!p) return;
    const int64_t now = inUse.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                        int64_t(malloc_usable_size(p));
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void Released(void* p) {
    if (p) inUse.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

void* Refused() {
    errno = ENOMEM;
    return nullptr;
}

void* Aligned(size_t alignment, size_t size) {
    if (Fails()) return Refused();
    void* p = __libc_memalign(alignment, size);
    Counted(p);
    return p;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (Fails()) return Refused();
    void* p = __libc_malloc(size);
    Counted(p);
    return p;
}

void* calloc(size_t count, size_t size) {
    if (Fails()) return Refused();
    void* p = __libc_calloc(count, size);
    Counted(p);
    return p;
}

void* realloc(void* p, size_t size) {
    if (!p) return malloc(size);
    if (size == 0) {
        free(p);
        return nullptr;
    }
    if (Fails()) return Refused();  // the old block stays valid, as realloc promises
    const size_t old = malloc_usable_size(p);
    void* q = __libc_realloc(p, size);
    if (q) {
        inUse.fetch_sub(int64_t(old), std::memory_order_relaxed);
        Counted(q);
    }
    return q;
}

void free(void* p) {
    Released(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) { return Aligned(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { return Aligned(alignment, size); }
void* valloc(size_t size) { return Aligned(4096, size); }
void* pvalloc(size_t size) { return Aligned(4096, (size + 4095) & ~size_t(4095)); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = Aligned(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace texload::test {

void FailMallocAfter(uint64_t n) { failAt = n; }
uint64_t MallocCalls() { return calls; }

bool HeapMeterAvailable() { return true; }
size_t HeapInUse() { return size_t(inUse.load(std::memory_order_relaxed)); }
void ResetHeapPeak() { peak.store(inUse.load(std::memory_order_relaxed), std::memory_order_relaxed); }
size_t HeapPeak() { return size_t(peak.load(std::memory_order_relaxed)); }

}  // namespace texload::test
