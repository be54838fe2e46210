/*
 * Runs the decoders over the sample files under two kinds of stress: input cut at every length,
 * and each allocation failing in turn. A decode must either succeed with rows that can be read in
 * full or return the expected error code.
 */
#include <gtest/gtest.h>

#include <texload/types.h>
#include "core/memory.h"
#include "sample_files.h"

namespace texload::test {
namespace {

volatile uint32_t sink;  // keeps the reads of TouchRows from being optimised away

// Reads every byte of every row the record describes, so that AddressSanitizer sees a row
// left in the file image that runs past the data.
uint32_t TouchRows(const DecodedImage& image) {
    // The width in bytes and not the pitch, since the bytes between the two are not pixels.
    const size_t rowBytes = size_t(image.rect.right) * BytesPerPixel(image.format);
    uint32_t sum = 0;
    for (LONG y = 0; y < image.rect.bottom; ++y)
        for (size_t x = 0; x < rowBytes; ++x) sum += image.bits[size_t(y) * image.rowPitch + x];
    if (image.palette)
        for (int i = 0; i < 256; ++i) sum += image.palette[i].peFlags;
    return sum;
}

TEST(Truncation, EveryPrefixDecodesOrFailsCleanly) {
    for (const SampleFile& sample : SampleFiles()) {
        SCOPED_TRACE(sample.name);
        ASSERT_FALSE(sample.bytes.empty());
        // Runs from the empty prefix up to and including the whole file.
        for (size_t n = 0; n <= sample.bytes.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "prefix of " << n << " bytes");
            const HeapFile file(sample.bytes.data(), n);
            {
                DecodedImage image;
                const HRESULT hr = sample.decoder(image, file.data(), file.size());
                ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
                if (n == sample.bytes.size()) {
                    ASSERT_EQ(hr, S_OK);
                }
                // A shorter prefix may succeed too; it must then report the right format and have
                // readable rows.
                if (hr == S_OK) {
                    EXPECT_EQ(image.format, uint32_t(sample.format));
                    sink = TouchRows(image);
                }
            }
            // The same prefix through format detection, which reports ERR_INVALID_DATA where the
            // decoder itself returns E_FAIL.
            DecodedImage image;
            const HRESULT hr = DecodeImageFile(image, file.data(), file.size(), nullptr);
            ASSERT_TRUE(hr == S_OK || hr == ERR_INVALID_DATA) << std::hex << hr;
            if (hr == S_OK) sink = TouchRows(image);
        }
    }
}

TEST(Truncation, EveryAllocationFailureIsReportedAndFreed) {
    for (const SampleFile& sample : SampleFiles()) {
        SCOPED_TRACE(sample.name);
        const HeapFile file(sample.bytes);
        uint64_t allocations = 0;
        {
            DecodedImage image;
            const uint64_t before = AllocationCount();
            ASSERT_EQ(sample.decoder(image, file.data(), file.size()), S_OK);
            // A successful decode gives the number of allocations, so the loop below can fail each
            // one once.
            allocations = AllocationCount() - before;
        }
        // Counts from 1, because 0 turns the failure off; a sample decoded without allocating
        // skips the loop.
        for (uint64_t n = 1; n <= allocations; ++n) {
            DecodedImage image;  // its destructor frees whatever the failed decode left owned
            FailAllocationAfter(n);
            const HRESULT hr = sample.decoder(image, file.data(), file.size());
            FailAllocationAfter(0);
            EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
        }
    }
}

}  // namespace
}  // namespace texload::test
