// Decoding straight into caller rows gives the bytes of the plain decode, whatever the file's
// layout, damage and limits, and never writes past a row's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <texload/d3d8types.h>
#include "decode/jpeg_rows.h"
#include "decode_fixtures.h"
#include "jpeg_support.h"
#include "support/jpeg_variants.h"
#include "support/reliability_samples.h"

namespace texload::test {
namespace {

constexpr uint8_t UNTOUCHED = 0xAB;
constexpr uint32_t SPARE = 12;  // bytes after each row's pixels in the caller's rows

std::vector<JpegVariant> Variants() {
    std::vector<JpegVariant> v;
    auto add = [&](JpegVariant x) { v.push_back(x); };
    add({"4:2:0 odd size", 37, 29});
    add({"4:2:2", 33, 18, 3, false, 2, 1});
    add({"4:4:4", 19, 21, 3, false, 1, 1});
    add({"RGB stored as is", 9, 6, 3, true, 1, 1});
    add({"grey odd size", 13, 7, 1});
    add({"1x1", 1, 1});
    add({"progressive 4:2:0", 35, 23, 3, false, 2, 2, true});
    add({"progressive grey", 21, 17, 1, false, 1, 1, true});
    add({"restart markers", 48, 40, 3, false, 2, 2, false, 1});
    add({"damaged 4:2:0", 64, 48, 3, false, 2, 2, false, 0, true});
    add({"damaged progressive", 64, 48, 3, false, 2, 2, true, 0, true});
    return v;
}

// The plain decode's rows, as tight rows of format (A8R8G8B8 is X8R8G8B8 with alpha 255).
Bytes ExpectedRows(const DecodedImage& image, uint32_t format) {
    Bytes rows = RowsOf(image, image.rowPitch);
    if (format == D3DFMT_A8R8G8B8)
        for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 0xFF;
    return rows;
}

struct RowsResult {
    HRESULT header = E_FAIL, rows = E_FAIL;
    JpegFrame frame;
    DecodeNotes notes;
    Bytes pixels;        // tight rows
    bool spareKept = true;
};

RowsResult DecodeIntoRows(const HeapFile& file, uint32_t format, const DecodeOptions& limits = DecodeOptions()) {
    RowsResult r;
    JpegRowDecoder decoder;
    r.header = decoder.ReadHeader(file.data(), file.size(), limits, &r.notes, &r.frame);
    if (FAILED(r.header)) return r;
    const uint32_t rowBytes = r.frame.width * (format == D3DFMT_L8 ? 1 : 4);
    const uint32_t pitch = rowBytes + SPARE;
    Bytes memory(size_t(pitch) * r.frame.height, UNTOUCHED);
    r.rows = decoder.DecodeRows(memory.data(), pitch, format);
    for (uint32_t y = 0; y < r.frame.height; ++y) {
        const uint8_t* row = memory.data() + size_t(y) * pitch;
        r.pixels.insert(r.pixels.end(), row, row + rowBytes);
        for (uint32_t i = rowBytes; i < pitch; ++i) r.spareKept = r.spareKept && row[i] == UNTOUCHED;
    }
    return r;
}

TEST(JpegRowDecoder, RowsEqualThePlainDecodeInEveryLayout) {
    for (const JpegVariant& v : Variants()) {
        SCOPED_TRACE(v.name);
        const Bytes jpeg = EncodeJpegVariant(v);
        ASSERT_FALSE(jpeg.empty());
        const HeapFile file(jpeg);
        DecodedImage image;
        DecodeNotes plainNotes;
        image.notes = &plainNotes;
        ASSERT_EQ(DecodeJpeg(image, file.data(), file.size()), S_OK);
        image.notes = nullptr;
        EXPECT_EQ(plainNotes.warningCount > 0, v.damaged);

        const std::vector<uint32_t> formats = v.components == 1
                                                  ? std::vector<uint32_t>{D3DFMT_L8}
                                                  : std::vector<uint32_t>{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
        for (uint32_t format : formats) {
            SCOPED_TRACE(format);
            const RowsResult r = DecodeIntoRows(file, format);
            ASSERT_EQ(r.header, S_OK);
            EXPECT_EQ(r.frame.format, image.format);
            EXPECT_EQ(r.frame.width, uint32_t(image.rect.right));
            EXPECT_EQ(r.frame.height, uint32_t(image.rect.bottom));
            ASSERT_EQ(r.rows, S_OK);
            EXPECT_EQ(r.pixels, ExpectedRows(image, format));
            EXPECT_TRUE(r.spareKept);
            EXPECT_EQ(r.notes.warningCount, plainNotes.warningCount);
            EXPECT_EQ(std::string(r.notes.firstWarning), std::string(plainNotes.firstWarning));
        }
    }
}

// An arithmetic-coded progressive picture large enough to run the decoder's allowance of
// blocks without data, and several row groups per read.
TEST(JpegRowDecoder, LargeArithmeticCodedPicture) {
    SampleJpegOptions options;
    options.width = 700, options.height = 600, options.progressive = true, options.arithmetic = true;
    const Bytes jpeg = EncodeSampleJpeg(options);
    ASSERT_FALSE(jpeg.empty());
    const HeapFile file(jpeg);
    DecodedImage image;
    ASSERT_EQ(DecodeJpeg(image, file.data(), file.size()), S_OK);
    const RowsResult r = DecodeIntoRows(file, D3DFMT_X8R8G8B8);
    ASSERT_EQ(r.rows, S_OK);
    EXPECT_EQ(r.pixels, ExpectedRows(image, D3DFMT_X8R8G8B8));
}

// Whatever the row decoder refuses, the plain decode still decides: it declines what the plain
// decode refuses, colour spaces it does not keep and formats that do not fit the frame; under
// strict limits damage fails as it does in the plain decode, and the budget is the same.
TEST(JpegRowDecoder, DeclinesWhatItMustNotWrite) {
    const Bytes colour = EncodeJpegVariant({"colour", 16, 16});
    const Bytes grey = EncodeJpegVariant({"grey", 16, 16, 1});
    const Bytes damaged = EncodeJpegVariant({"damaged", 64, 48, 3, false, 2, 2, false, 0, true});
    const HeapFile colourFile(colour), greyFile(grey), damagedFile(damaged);

    EXPECT_EQ(DecodeIntoRows(colourFile, D3DFMT_L8).rows, E_FAIL);
    EXPECT_EQ(DecodeIntoRows(colourFile, D3DFMT_R5G6B5).rows, E_FAIL);
    EXPECT_EQ(DecodeIntoRows(greyFile, D3DFMT_X8R8G8B8).rows, E_FAIL);

    for (JpegKind kind : {JpegKind::Cmyk, JpegKind::Ycck}) {
        const Bytes file = EncodeJpeg({8, 8, kind});
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(DecodeIntoRows(HeapFile(file), D3DFMT_X8R8G8B8).header, E_FAIL);
    }
    for (const ReliabilitySample& sample : ReliabilitySamples()) {
        if (sample.kind != SampleKind::Jpeg) continue;
        SCOPED_TRACE(sample.name);
        // Every sample decodes both ways; cut inside its scan data, neither way succeeds.
        const HeapFile whole(sample.bytes);
        DecodedImage plain;
        ASSERT_EQ(DecodeJpeg(plain, whole.data(), whole.size()), S_OK);
        EXPECT_EQ(DecodeIntoRows(whole, plain.format).rows, S_OK);
        const Bytes cut(sample.bytes.begin(), sample.bytes.begin() + long(sample.headerBytes + 4));
        const HeapFile cutFile(cut);
        DecodedImage cutPlain;
        EXPECT_TRUE(FAILED(DecodeJpeg(cutPlain, cutFile.data(), cutFile.size())));
        const RowsResult r = DecodeIntoRows(cutFile, plain.format);
        EXPECT_TRUE(FAILED(r.header) || FAILED(r.rows));
    }

    DecodeOptions strict;
    strict.strict = true;
    EXPECT_EQ(DecodeIntoRows(damagedFile, D3DFMT_X8R8G8B8, strict).rows, ERR_INVALID_DATA);
    EXPECT_EQ(DecodeIntoRows(colourFile, D3DFMT_X8R8G8B8, strict).rows, S_OK);

    DecodeOptions budget;
    budget.maxPixels = 16 * 16;
    EXPECT_EQ(DecodeIntoRows(colourFile, D3DFMT_X8R8G8B8, budget).rows, S_OK);
    budget.maxPixels = 16 * 16 - 1;
    EXPECT_EQ(DecodeIntoRows(colourFile, D3DFMT_X8R8G8B8, budget).header, E_OUTOFMEMORY);

    const Bytes notJpeg = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(DecodeIntoRows(HeapFile(notJpeg), D3DFMT_X8R8G8B8).header, E_FAIL);
}

}  // namespace
}  // namespace texload::test
