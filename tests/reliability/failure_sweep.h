// What the allocation sweeps share: the loop that fails the n-th allocation of an operation for
// n = 1, 2, ... and the test names of the samples they run over.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "heap_meter.h"
#include "reliability_fixtures.h"

namespace texload::test {

// Test names from sample names: letters and digits kept, anything else '_'.
inline std::string SampleTestName(const testing::TestParamInfo<ReliabilitySample>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Runs operation with its n-th allocation failing, for n = 1, 2, ... until it makes fewer
// allocations than n; check sees each result and whether the failure happened. failAfter(n)
// arms the failure (0 disarms it) and calls() counts the allocations made so far, so the same
// loop serves the library's allocator and the malloc replacement. Returns the number of
// allocation points passed through. The heap must be back where it was after each run
// (checked where a heap meter exists; LeakSanitizer also checks at exit).
template <class FailAfter, class Calls, class Operation, class Check>
uint64_t SweepFailures(FailAfter failAfter, Calls calls, Operation operation, Check check) {
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const size_t heapBefore = HeapInUse();
        const uint64_t before = calls();
        failAfter(n);
        const HRESULT hr = operation();
        failAfter(0);
        const size_t heapAfter = HeapInUse();  // before any failure report allocates
        const bool failed = calls() - before >= n;
        check(hr, failed);
        if (HeapMeterAvailable()) {
            EXPECT_EQ(heapAfter, heapBefore) << "heap bytes left behind";
        }
        if (!failed || testing::Test::HasFailure()) return n - 1;
        if (n > 100000) {
            ADD_FAILURE() << "no end of allocations";
            return n;
        }
    }
}

}  // namespace texload::test
