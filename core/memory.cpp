#include "core/memory.h"

#include <cstdlib>

namespace texload {
namespace {
thread_local uint64_t tFailAt = 0;  // 0: no injection
thread_local uint64_t tCount = 0;
}  // namespace

void* Allocate(size_t bytes) noexcept {
    ++tCount;
    if (tFailAt != 0 && --tFailAt == 0) return nullptr;
    return std::malloc(bytes ? bytes : 1);
}

void Free(void* p) noexcept { std::free(p); }

void FailAllocationAfter(uint64_t n) noexcept { tFailAt = n; }

uint64_t AllocationCount() noexcept { return tCount; }

}  // namespace texload
