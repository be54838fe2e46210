#include "core/memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace texload {
namespace {
thread_local uint64_t tFailAt = 0;  // 0: no injection
thread_local uint64_t tCount = 0;

// Image-sized blocks are touched once each, straight after they are allocated; faulting them
// in 2 MiB pages instead of 4 KiB ones saves most of the time the kernel spends on a fresh
// image. The advice covers the whole large pages inside the block and changes nothing else.
constexpr size_t LARGE_BLOCK = size_t(4) << 20;
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;

void AdviseLargePages(void* p, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(LARGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
}  // namespace

void* Allocate(size_t bytes) noexcept {
    ++tCount;
    if (tFailAt != 0 && --tFailAt == 0) return nullptr;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p && bytes >= LARGE_BLOCK) AdviseLargePages(p, bytes);
    return p;
}

void Free(void* p) noexcept { std::free(p); }

void FailAllocationAfter(uint64_t n) noexcept { tFailAt = n; }

uint64_t AllocationCount() noexcept { return tCount; }

}  // namespace texload
