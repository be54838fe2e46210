// Every allocation in the process fails in turn, those inside libpng, zlib and libjpeg and the
// software device's included: for n = 1, 2, ... the n-th allocation call of a decode or a whole
// load fails, until the operation makes fewer than n calls and succeeds. Each failure must be
// clean: a failure code (or the success of a retry or of a later conversion routine), the heap
// back to the byte where it was, no device object alive.
#include <gtest/gtest.h>

#include "failure_sweep.h"
#include "malloc_control.h"
#include "reliability_fixtures.h"

namespace texload::test {
namespace {

// The sweep over the malloc replacement.
template <class Operation, class Check>
uint64_t SweepMallocs(Operation operation, Check check) {
    return SweepFailures(FailMallocAfter, MallocCalls, operation, check);
}

class MallocFailure : public testing::TestWithParam<ReliabilitySample> {};

TEST_P(MallocFailure, DecoderFailsCleanly) {
    const ReliabilitySample& sample = GetParam();
    const ExactFile file(sample.bytes);
    const DecoderFn decode = DecoderFor(sample.kind);
    {
        DecodedImage warmUp;  // first-use set-up inside the libraries is not a leak
        ASSERT_EQ(decode(warmUp, file.data(), file.size()), S_OK);
    }
    int absorbed = 0;
    const uint64_t points = SweepMallocs(
        [&] {
            DecodedImage image;
            return decode(image, file.data(), file.size());
        },
        [&](HRESULT hr, bool failed) {
            // libjpeg asks again for less when a pool allocation fails, and may then succeed.
            if (failed && hr == S_OK) {
                ++absorbed;
            } else {
                EXPECT_TRUE(failed ? IsDecoderFailure(sample.kind, hr) : hr == S_OK) << std::hex << hr;
            }
        });
    RecordProperty("decoder_malloc_points", int(points));
    RecordProperty("decoder_failures_absorbed", absorbed);
}

TEST_P(MallocFailure, WholeLoadFailsCleanly) {
    const ReliabilitySample& sample = GetParam();
    const ExactFile file(sample.bytes);
    const TestDevice device;
    ASSERT_NE(device.get(), nullptr);
    bool written = false;
    ASSERT_EQ(LoadInto(device, file.data(), file.size(), DEFAULT_LOAD, &written), S_OK);
    int absorbed = 0;
    const uint64_t points = SweepMallocs(
        [&] { return LoadInto(device, file.data(), file.size(), DEFAULT_LOAD, &written); },
        [&](HRESULT hr, bool failed) {
            EXPECT_LE(hr, 0) << std::hex << hr;
            EXPECT_EQ(written, hr == S_OK) << "texture argument written on failure";
            // A conversion routine whose buffer cannot be had declines, and the next routine of
            // the chain may still do the conversion: then the load succeeds.
            if (failed && hr == S_OK) ++absorbed;
            if (!failed) {
                EXPECT_EQ(hr, S_OK) << "no allocation failed";
            }
            EXPECT_EQ(device.Books(), "");
        });
    RecordProperty("load_malloc_points", int(points));
    RecordProperty("load_failures_absorbed", absorbed);
}

INSTANTIATE_TEST_SUITE_P(Samples, MallocFailure, testing::ValuesIn(ReliabilitySamples()), SampleTestName);

}  // namespace
}  // namespace texload::test
