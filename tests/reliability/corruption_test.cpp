// Truncated and corrupted files: every prefix of every sample, through the sample's own decoder,
// DecodeImageFile and a whole load, and every header byte of every sample with its lowest bit,
// its highest bit or all its bits flipped, through DecodeImageFile and a whole load. Each must
// succeed or fail cleanly (AddressSanitizer watches the exact-size copies), keep the device's
// books straight, and write nothing to stdout or stderr; a prefix short of what the sample
// needs must fail.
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

// The sample's own decoder over a prefix: it fails as damaged data (short of the bytes the
// sample needs, always), or gives a sound record of the sample's format.
void ExpectDecoderClean(const ReliabilitySample& sample, size_t size) {
    const ExactFile file(sample.bytes.data(), size);
    DecodedImage image;
    const HRESULT hr = DecoderFor(sample.kind)(image, file.data(), file.size());
    ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
    if (size < sample.neededBytes) {
        EXPECT_EQ(hr, E_FAIL) << "a prefix short of the needed " << sample.neededBytes << " bytes decoded";
    }
    if (size == sample.bytes.size()) {
        ASSERT_EQ(hr, S_OK);
    }
    if (hr == S_OK) {
        EXPECT_EQ(image.format, uint32_t(sample.shape.format));
        ASSERT_EQ(CheckDecodedImage(image, file.data(), file.size()), "");
    }
}

TEST_P(Corruption, EveryPrefixDecodesOrFailsCleanly) {
    const ReliabilitySample& sample = GetParam();
    const TestDevice device;
    ASSERT_NE(device.get(), nullptr);
    ASSERT_LE(sample.neededBytes, sample.bytes.size());
    for (size_t n = 0; n <= sample.bytes.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "prefix of " << n << " bytes");
        ExpectDecoderClean(sample, n);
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
