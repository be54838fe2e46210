// Truncated and corrupted files: every prefix of every sample, and every header byte of every
// sample with its lowest bit, its highest bit or all its bits flipped, through DecodeImageFile
// and through a whole load. Each must succeed or fail cleanly (AddressSanitizer watches the
// exact-size copies), keep the device's books straight, and write nothing to stdout or stderr.
#include <gtest/gtest.h>

#include <texload/types.h>
#include "failure_sweep.h"
#include "reliability_fixtures.h"
#include <texload/texload.h>

namespace texload::test {
namespace {

// Decodes and loads one file image; mustSucceed for the intact sample.
void ExpectClean(const TestDevice& device, const Bytes& bytes, size_t size, bool mustSucceed) {
    const ExactFile file(bytes.data(), size);
    {
        DecodedImage image;
        ImageInfo info{};
        CapturedOutput output;
        const HRESULT hr = DecodeImageFile(image, file.data(), file.size(), &info);
        EXPECT_EQ(output.Finish(), "") << "output while decoding";
        ASSERT_TRUE(hr == S_OK || hr == ERR_INVALID_DATA) << std::hex << hr;
        if (mustSucceed) {
            ASSERT_EQ(hr, S_OK);
        }
        if (hr == S_OK) {
            ASSERT_EQ(CheckDecodedImage(image, file.data(), file.size()), "");
        }
    }
    bool written = false;
    CapturedOutput output;
    const HRESULT hr = LoadInto(device, size ? file.data() : nullptr, file.size(), DEFAULT_LOAD, &written);
    EXPECT_EQ(output.Finish(), "") << "output while loading";
    EXPECT_LE(hr, 0) << std::hex << hr;
    EXPECT_EQ(written, hr == S_OK);
    if (mustSucceed) {
        EXPECT_EQ(hr, S_OK);
    }
    ASSERT_EQ(device.Books(), "");
}

class Corruption : public testing::TestWithParam<ReliabilitySample> {};

TEST_P(Corruption, EveryPrefixDecodesOrFailsCleanly) {
    const ReliabilitySample& sample = GetParam();
    const TestDevice device;
    ASSERT_NE(device.get(), nullptr);
    for (size_t n = 0; n <= sample.bytes.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "prefix of " << n << " bytes");
        ExpectClean(device, sample.bytes, n, n == sample.bytes.size());
        if (HasFatalFailure()) return;
    }
}

TEST_P(Corruption, EveryHeaderByteFlippedDecodesOrFailsCleanly) {
    const ReliabilitySample& sample = GetParam();
    const TestDevice device;
    ASSERT_NE(device.get(), nullptr);
    ASSERT_LE(sample.headerBytes, sample.bytes.size());
    for (size_t i = 0; i < sample.headerBytes; ++i) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " xor " << int(flip));
            Bytes corrupt = sample.bytes;
            corrupt[i] ^= flip;
            ExpectClean(device, corrupt, corrupt.size(), false);
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Corruption, testing::ValuesIn(ReliabilitySamples()), SampleTestName);

}  // namespace
}  // namespace texload::test
