// The heap meter of this folder's program: in a sanitizer build the sanitizer's allocator knows
// the bytes in use, and its hooks see every allocation for the peak; otherwise there is none
// (the plain build measures the heap in the malloc program instead).
#include "heap_meter.h"

#include "fuzz/sanitizer_heap.h"

#ifdef TEXLOAD_SANITIZER_HEAP
#include <atomic>
#endif

namespace texload::test {

#ifdef TEXLOAD_SANITIZER_HEAP
namespace {

std::atomic<size_t> peak{0};

void OnMalloc(const volatile void*, size_t) {
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
void OnFree(const volatile void*) {}

bool Install() { return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0; }

}  // namespace

bool HeapMeterAvailable() {
    static const bool installed = Install();
    return installed;
}
size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
void ResetHeapPeak() {
    HeapMeterAvailable();
    peak.store(HeapInUse(), std::memory_order_relaxed);
}
size_t HeapPeak() { return peak.load(std::memory_order_relaxed); }

#else

bool HeapMeterAvailable() { return false; }
size_t HeapInUse() { return 0; }
void ResetHeapPeak() {}
size_t HeapPeak() { return 0; }

#endif

}  // namespace texload::test
