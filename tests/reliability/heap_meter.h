// The heap as the sweeps see it: bytes in use and the highest use since a reset. Each test
// program links one implementation: the sanitizer allocator's counters (this folder's program,
// in the sanitizer build), or the malloc replacement (the malloc program, in the plain build).
// Where neither exists the meter is unavailable and the checks that need it are skipped.
#pragma once

#include <cstddef>

namespace texload::test {

bool HeapMeterAvailable();
// Bytes in blocks allocated and not yet freed.
size_t HeapInUse();
// Starts a new peak: from now on HeapPeak reports the highest HeapInUse reached.
void ResetHeapPeak();
size_t HeapPeak();

}  // namespace texload::test
