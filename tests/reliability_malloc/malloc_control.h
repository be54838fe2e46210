// Control of this program's malloc replacement (malloc_interposer.cpp).
#pragma once

#include <cstdint>

namespace texload::test {

// The n-th allocation call on this thread from now on (1 = the next) fails with ENOMEM, and
// every later one succeeds again; 0 switches failures off. malloc, calloc, realloc and the
// aligned allocators all count.
void FailMallocAfter(uint64_t n);
// Allocation calls made on this thread since the process started.
uint64_t MallocCalls();

}  // namespace texload::test
