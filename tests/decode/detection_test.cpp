/*
 * Checks that DecodeImageFile recognises a format from the bytes alone and describes it correctly
 * in ImageInfo. Inputs are sample files or small files built here, each copied into a HeapFile
 * before decoding so that a read past the end shows up. Accepted files are compared with their
 * known format and size, while rejected ones must give ERR_INVALID_DATA and leave the caller's
 * ImageInfo alone. Two tests also call single decoders directly, to show that they decline a bare
 * DIB which detection as a whole still accepts.
 */
#include <gtest/gtest.h>

#include <texload/types.h>
#include "decode_fixtures.h"
#include "support/reliability_samples.h"

namespace texload::test {
namespace {

TEST(DecodeImageFile, FindsEveryFormatAndDescribesIt) {
    for (const ReliabilitySample& sample : ReliabilitySamples()) {
        SCOPED_TRACE(sample.name);
        ASSERT_FALSE(sample.bytes.empty());
        const HeapFile file(sample.bytes);
        DecodedImage image;
        ImageInfo info = {};
        ASSERT_EQ(DecodeImageFile(image, file.data(), file.size(), &info), S_OK);
        EXPECT_EQ(image.format, uint32_t(sample.shape.format));
        EXPECT_EQ(info.width, sample.shape.width);
        EXPECT_EQ(info.height, sample.shape.height);
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, sample.shape.levels);
        EXPECT_EQ(info.format, uint32_t(sample.shape.format));

        DecodedImage again;  // a null info is allowed
        EXPECT_EQ(DecodeImageFile(again, file.data(), file.size(), nullptr), S_OK);
    }
}

TEST(DecodeImageFile, BareDibIsFoundLastAfterEveryOtherDecoderDeclines) {
    int dibs = 0;
    for (const ReliabilitySample& sample : ReliabilitySamples()) {
        if (sample.kind != SampleKind::Dib) continue;
        ++dibs;
        SCOPED_TRACE(sample.name);
        const HeapFile file(sample.bytes);
        for (DecoderFn other :
             std::initializer_list<DecoderFn>{DecodeBmp, DecodePpm, DecodeDds, DecodeJpeg, DecodePng, DecodeTga}) {
            DecodedImage image;
            // Any failure code will do, as a failing HRESULT is negative. A decoder that succeeded
            // here could claim the DIB before its own decoder is tried.
            EXPECT_LT(other(image, file.data(), file.size()), 0);
        }
        DecodedImage image;
        ASSERT_EQ(DecodeImageFile(image, file.data(), file.size(), nullptr), S_OK);
        EXPECT_EQ(image.format, uint32_t(sample.shape.format));
    }
    // Without this count the test would pass with nothing checked if the sample list held no DIBs.
    EXPECT_GE(dibs, 2);
}

TEST(DecodeImageFile, BmpWithAFailingHeaderMovesOnToLaterDecoders) {
    // A DIB whose header size is 0x4D42 starts with "BM"; read as a BMP file header its file
    // size field is 0x20000 (the DIB's width in the upper half), beyond the data. BMP must
    // decline, and the bare DIB decoder then takes it.
    DibFields fields;
    fields.headerSize = 0x4D42;
    fields.width = 2;
    fields.height = 1;
    fields.pixels = PackDibRows({0x010203, 0x040506}, 2, 1, 24, false);
    const Bytes bytes = WriteDib(fields);
    ASSERT_EQ(bytes[0], 'B');
    ASSERT_EQ(bytes[1], 'M');
    const HeapFile file(bytes);

    DecodedImage bmp;
    EXPECT_EQ(DecodeBmp(bmp, file.data(), file.size()), E_FAIL);
    DecodedImage image;
    ImageInfo info = {};
    ASSERT_EQ(DecodeImageFile(image, file.data(), file.size(), &info), S_OK);
    EXPECT_EQ(image.format, uint32_t(D3DFMT_R8G8B8));
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 1u);
    // Each pixel is stored blue first, so 0x010203 becomes 3, 2, 1. Two pixels of 3 bytes make 6,
    // which leaves any row padding out of the comparison.
    EXPECT_EQ(RowsOf(image, 6), (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST(DecodeImageFile, TgaHeaderIsAcceptedOnlyWhenPlausible) {
    TgaFields fields;
    fields.width = 2;
    fields.height = 2;
    fields.pixels = Bytes(12, 0x33);
    const Bytes good = WriteTga(fields);
    {
        // The unedited file has to decode first; otherwise the rejections below could come from
        // something other than the edit.
        const HeapFile file(good);
        DecodedImage image;
        ASSERT_EQ(DecodeImageFile(image, file.data(), file.size(), nullptr), S_OK);
        EXPECT_EQ(image.format, uint32_t(D3DFMT_R8G8B8));
    }
    const struct {
        const char* name;
        size_t offset;
        uint8_t value;
    } edits[] = {
        {"colour map type 2", 1, 2},    {"image type 0", 2, 0},       {"image type 4", 2, 4},
        {"image type 0x22", 2, 0x22},   {"width 0", 12, 0},           {"height 0", 14, 0},
        {"depth 12", 16, 12},           {"colour-mapped 24-bit", 2, 1}, {"map of 8-bit entries", 1, 1},
        {"ID longer than the data", 0, 255},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        Bytes bad = good;
        bad[e.offset] = e.value;
        // Width and height are 16-bit little-endian fields, so both bytes must be zero for the
        // size to be 0.
        if (e.offset == 12 || e.offset == 14) bad[e.offset + 1] = 0;
        // Byte 7 holds the bits per colour map entry, which matters only once byte 1 says that a
        // map is present.
        if (e.offset == 1 && e.value == 1) bad[7] = 8;
        const HeapFile file(bad);
        DecodedImage image;
        // The sevens are marker values: a decoder that wrote to info before failing would replace
        // them.
        ImageInfo info = {7, 7, 7, 7, 7};
        EXPECT_EQ(DecodeImageFile(image, file.data(), file.size(), &info), ERR_INVALID_DATA);
        EXPECT_EQ(info.width, 7u);  // untouched on failure
        EXPECT_EQ(image.bits, nullptr);
    }
    // One byte short of the file that decoded above, so the data must be checked against the full
    // size the header implies.
    const HeapFile shortFile(Bytes(good.begin(), good.end() - 1));
    DecodedImage image;
    EXPECT_EQ(DecodeImageFile(image, shortFile.data(), shortFile.size(), nullptr), ERR_INVALID_DATA);
}

TEST(DecodeImageFile, EmptyInputIsNoFormat) {
    // The block has zero length but a non-null address, so the size alone tells the decoder that
    // there is nothing to read.
    const HeapFile file(Bytes{});
    DecodedImage image;
    ImageInfo info = {7, 7, 7, 7, 7};
    EXPECT_EQ(DecodeImageFile(image, file.data(), 0, &info), ERR_INVALID_DATA);
    EXPECT_EQ(info.format, 7u);
}

}  // namespace
}  // namespace texload::test
