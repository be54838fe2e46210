#include <gtest/gtest.h>

#include <string>

#include <texload/types.h>
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode_fixtures.h"
#include "jpeg_support.h"
#include "support/reliability_samples.h"

namespace texload::test {
namespace {

// The decoded rows against libjpeg's default decode of the same file: L8 takes the samples as
// they are, X8R8G8B8 stores red, green, blue as bytes blue, green, red, 0.
void ExpectMatchesReference(const DecodedImage& image, const Bytes& file) {
    JpegReference ref;
    ASSERT_TRUE(DecodeJpegReference(file, &ref));
    ASSERT_EQ(image.rect.right, LONG(ref.width));
    ASSERT_EQ(image.rect.bottom, LONG(ref.height));
    EXPECT_EQ(image.rect.left, 0);
    EXPECT_EQ(image.rect.top, 0);
    EXPECT_EQ(image.ownsBits, 1u);
    if (ref.components == 1) {
        EXPECT_EQ(image.format, uint32_t(D3DFMT_L8));
        EXPECT_EQ(image.rowPitch, ref.width);
        EXPECT_EQ(RowsOf(image, ref.width), ref.samples);
        return;
    }
    ASSERT_EQ(ref.components, 3);
    EXPECT_EQ(image.format, uint32_t(D3DFMT_X8R8G8B8));
    EXPECT_EQ(image.rowPitch, 4 * ref.width);
    Bytes expected;
    for (size_t i = 0; i < ref.samples.size(); i += 3)
        expected.insert(expected.end(), {ref.samples[i + 2], ref.samples[i + 1], ref.samples[i], 0});
    EXPECT_EQ(RowsOf(image, 4 * ref.width), expected);
}

TEST(DecodeJpeg, MatchesLibjpegDefaultDecode) {
    const struct {
        const char* name;
        JpegOptions options;
    } cases[] = {
        {"greyscale baseline", {16, 8, JpegKind::Grey}},
        {"greyscale odd size", {13, 7, JpegKind::Grey}},
        {"YCbCr width 5", {5, 3, JpegKind::YCbCr}},
        {"YCbCr 1x1", {1, 1, JpegKind::YCbCr}},
        {"YCbCr across several MCU rows", {37, 29, JpegKind::YCbCr, false, 75}},
        {"RGB stored without colour transform", {9, 6, JpegKind::Rgb}},
        {"greyscale progressive", {21, 17, JpegKind::Grey, true}},
        {"YCbCr progressive", {33, 19, JpegKind::YCbCr, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = EncodeJpeg(c.options);
        ASSERT_FALSE(jpeg.empty());
        const HeapFile file(jpeg);
        DecodedImage image;
        ASSERT_EQ(DecodeJpeg(image, file.data(), file.size()), S_OK);
        ExpectMatchesReference(image, jpeg);
    }
}

TEST(DecodeJpeg, RejectsWhatItCannotOrMustNotDecode) {
    const Bytes baseline = EncodeJpeg({16, 16, JpegKind::YCbCr});
    ASSERT_FALSE(baseline.empty());
    Bytes noSoi = baseline;
    noSoi[1] = 0xD9;
    Bytes missingEoi(baseline.begin(), baseline.end() - 2);
    Bytes cutInScan(baseline.begin(), baseline.end() - 40);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"CMYK", EncodeJpeg({8, 8, JpegKind::Cmyk})},
        {"YCCK", EncodeJpeg({8, 8, JpegKind::Ycck})},
        {"no SOI", noSoi},
        {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
        {"tables only", JpegTablesOnly(baseline)},
        {"SOI only", {0xFF, 0xD8}},
        {"one byte", {0xFF}},
        {"empty", {}},
        // Data asked for past the end of the file is an error, never the file again.
        {"missing EOI", missingEoi},
        {"cut inside the scan", cutInScan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeapFile file(c.file);
        DecodedImage image;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const HRESULT hr = DecodeJpeg(image, file.data(), file.size());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(hr, E_FAIL);
    }
}

TEST(DecodeJpeg, ProgressiveFilesOfMoreThanAThousandScansFail) {
    for (int scans : {1000, 1001}) {
        SCOPED_TRACE(testing::Message() << scans << " scans");
        const Bytes jpeg = EncodeJpeg({16, 16, JpegKind::YCbCr, false, 90, scans});
        ASSERT_FALSE(jpeg.empty());
        JpegReference ref;
        ASSERT_TRUE(DecodeJpegReference(jpeg, &ref));  // a valid file either way
        const HeapFile file(jpeg);
        DecodedImage image;
        if (scans <= 1000) {
            ASSERT_EQ(DecodeJpeg(image, file.data(), file.size()), S_OK);
            ExpectMatchesReference(image, jpeg);
        } else {
            EXPECT_EQ(DecodeJpeg(image, file.data(), file.size()), E_FAIL);
        }
    }
}

TEST(DecodeJpeg, WarningsStaySilentAndDoNotStopDecoding) {
    // The scan's last bytes removed, EOI kept: while reading scanlines libjpeg meets EOI too
    // early, warns of corrupt data, fills the rest in and goes on.
    Bytes jpeg = EncodeJpeg({32, 32, JpegKind::YCbCr});
    ASSERT_GT(jpeg.size(), 200u);
    jpeg.erase(jpeg.end() - 2 - 60, jpeg.end() - 2);
    JpegReference ref;
    ASSERT_TRUE(DecodeJpegReference(jpeg, &ref));
    ASSERT_GT(ref.warnings, 0);

    const HeapFile file(jpeg);
    DecodedImage image;
    DecodeNotes notes;
    image.notes = &notes;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const HRESULT hr = DecodeJpeg(image, file.data(), file.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(hr, S_OK);
    ExpectMatchesReference(image, jpeg);
    // Counted, and the first one's text kept.
    EXPECT_EQ(notes.warningCount, uint32_t(ref.warnings));
    EXPECT_EQ(std::string(notes.firstWarning).rfind("Corrupt JPEG data", 0), 0u) << notes.firstWarning;

    // Strict limits turn the first warning into a failure; a clean file is unaffected.
    DecodeOptions strict;
    strict.strict = true;
    DecodedImage refused;
    EXPECT_EQ(DecodeJpeg(refused, file.data(), file.size(), strict), ERR_INVALID_DATA);
    DecodedImage detected;
    EXPECT_EQ(DecodeImageFile(detected, file.data(), file.size(), nullptr, strict), ERR_INVALID_DATA);
    const Bytes clean = EncodeJpeg({32, 32, JpegKind::YCbCr});
    const HeapFile cleanFile(clean);
    DecodedImage cleanImage;
    DecodeNotes cleanNotes;
    cleanImage.notes = &cleanNotes;
    ASSERT_EQ(DecodeJpeg(cleanImage, cleanFile.data(), cleanFile.size(), strict), S_OK);
    EXPECT_EQ(cleanNotes.warningCount, 0u);
    EXPECT_EQ(cleanNotes.firstWarning[0], '\0');
}

// The pixel budget is checked on the frame's size before libjpeg allocates anything for the
// image; exactly the budget is allowed.
TEST(DecodeJpeg, PixelBudget) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes jpeg = EncodeJpeg({40, 30, JpegKind::YCbCr, progressive});
        const HeapFile file(jpeg);
        DecodeOptions limits;
        limits.maxPixels = 40 * 30;
        DecodedImage fits;
        ASSERT_EQ(DecodeJpeg(fits, file.data(), file.size(), limits), S_OK);
        ExpectMatchesReference(fits, jpeg);
        limits.maxPixels = 40 * 30 - 1;
        DecodedImage over;
        EXPECT_EQ(DecodeJpeg(over, file.data(), file.size(), limits), E_OUTOFMEMORY);
        EXPECT_EQ(over.bits, nullptr);
    }
}

// An arithmetic-coded progressive file of a real picture decodes as libjpeg decodes it, at a
// size where the decoder's allowance of blocks without data (131250 blocks here, against
// 131072) is exceeded, so the data carries them.
TEST(DecodeJpeg, LargeArithmeticCodedPictureDecodes) {
    SampleJpegOptions options;
    options.width = 3000, options.height = 2800, options.components = 1;
    options.progressive = true, options.arithmetic = true;
    const Bytes jpeg = EncodeSampleJpeg(options);
    ASSERT_FALSE(jpeg.empty());
    const HeapFile file(jpeg);
    DecodedImage image;
    DecodeNotes notes;
    image.notes = &notes;
    ASSERT_EQ(DecodeJpeg(image, file.data(), file.size()), S_OK);
    EXPECT_EQ(notes.warningCount, 0u);
    ExpectMatchesReference(image, jpeg);
}
TEST(DecodeJpeg, AllocationFailureIsReported) {
    const Bytes jpeg = EncodeJpeg({8, 8, JpegKind::Grey});
    const HeapFile file(jpeg);
    DecodedImage image;
    FailAllocationAfter(1);
    EXPECT_EQ(DecodeJpeg(image, file.data(), file.size()), E_OUTOFMEMORY);
    FailAllocationAfter(0);
    EXPECT_EQ(image.bits, nullptr);
}

}  // namespace
}  // namespace texload::test
