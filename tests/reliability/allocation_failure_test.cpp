// Every allocation the library makes (libpng's and zlib's included, through the library's
// allocator) fails in turn: for n = 1, 2, ... the n-th allocation of a decode, a detection or a
// whole load fails, until the operation makes fewer than n and succeeds. Each failure must be
// clean: a failure code (or, for a whole load, the success of a later conversion routine),
// nothing left on the heap, no device object alive, no lock held.
#include <gtest/gtest.h>

#include <cstdio>

#include <texload/types.h>
#include "core/memory.h"
#include "failure_sweep.h"
#include "reliability_fixtures.h"
#include <texload/texload.h>

namespace texload::test {
namespace {

// The sweep over the library's allocator.
template <class Operation, class Check>
uint64_t SweepAllocations(Operation operation, Check check) {
    return SweepFailures(FailAllocationAfter, AllocationCount, operation, check);
}

class AllocationFailure : public testing::TestWithParam<ReliabilitySample> {};

TEST_P(AllocationFailure, DecoderAndDetectionFailCleanly) {
    const ReliabilitySample& sample = GetParam();
    const ExactFile file(sample.bytes);
    const DecoderFn decode = DecoderFor(sample.kind);
    {
        DecodedImage warmUp;  // first-use set-up inside the libraries is not a leak
        ASSERT_EQ(decode(warmUp, file.data(), file.size()), S_OK);
    }

    const uint64_t decoderPoints = SweepAllocations(
        [&] {
            DecodedImage image;
            const HRESULT hr = decode(image, file.data(), file.size());
            if (hr == S_OK) {
                EXPECT_EQ(CheckDecodedImage(image, file.data(), file.size()), "");
            }
            return hr;
        },
        // Every decoder reports a failed allocation (its own, or libpng's and zlib's, which
        // allocate through it) as lack of memory, never as damaged data.
        [&](HRESULT hr, bool failed) { EXPECT_EQ(hr, failed ? E_OUTOFMEMORY : S_OK) << std::hex << hr; });
    if (sample.kind == SampleKind::Png) {
        EXPECT_GE(decoderPoints, 3u) << "libpng's and zlib's allocations do not reach the allocator";
    }

    const uint64_t detectionPoints = SweepAllocations(
        [&] {
            DecodedImage image;
            ImageInfo info{};
            return DecodeImageFile(image, file.data(), file.size(), &info);
        },
        // The decoder that recognised the file ran out of memory: detection says so at once.
        [&](HRESULT hr, bool failed) { EXPECT_EQ(hr, failed ? E_OUTOFMEMORY : S_OK) << std::hex << hr; });

    RecordProperty("decoder_allocation_points", int(decoderPoints));
    RecordProperty("detection_allocation_points", int(detectionPoints));
}

const LoadParameters LOADS[] = {
    DEFAULT_LOAD,
    // Staging through system memory, levels resampled from the image, a colour key, a palette out.
    {"default pool, keyed, resampled", D3DPOOL_DEFAULT, FILTER_TRIANGLE | FILTER_DITHER, FILTER_LINEAR, 0xFF808080u,
     true},
};

TEST_P(AllocationFailure, WholeLoadFailsCleanly) {
    const ReliabilitySample& sample = GetParam();
    const ExactFile file(sample.bytes);
    const TestDevice device;
    ASSERT_NE(device.get(), nullptr);
    for (const LoadParameters& load : LOADS) {
        SCOPED_TRACE(load.name);
        bool written = false;
        ASSERT_EQ(LoadInto(device, file.data(), file.size(), load, &written), S_OK);
        int absorbed = 0;
        const uint64_t points = SweepAllocations(
            [&] { return LoadInto(device, file.data(), file.size(), load, &written); },
            [&](HRESULT hr, bool failed) {
                EXPECT_LE(hr, 0) << std::hex << hr;
                EXPECT_EQ(written, hr == S_OK) << "texture argument written on failure";
                // A conversion routine whose buffer cannot be had declines, and the next routine
                // of the chain may still do the conversion: then the load succeeds.
                if (failed && hr == S_OK) ++absorbed;
                if (!failed) {
                    EXPECT_EQ(hr, S_OK) << "no allocation failed";
                }
                EXPECT_EQ(device.Books(), "");
            });
        const std::string suffix = &load == LOADS ? "defaults" : "staged";
        RecordProperty("load_allocation_points_" + suffix, int(points));
        RecordProperty("load_failures_absorbed_" + suffix, absorbed);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, AllocationFailure, testing::ValuesIn(ReliabilitySamples()), SampleTestName);

}  // namespace
}  // namespace texload::test
