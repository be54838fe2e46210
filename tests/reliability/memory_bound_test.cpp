// Memory the file cannot fill: headers that declare a huge image (or a huge chunk) over a few
// bytes of data must fail without the library allocating what they declare. Each decoder is
// given such files; where a heap meter exists the highest heap use during the decode is held to
// a small allowance (row buffers and tables), far below what the headers ask for.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include <texload/types.h>
#include "heap_meter.h"
#include "reliability_fixtures.h"

namespace texload::test {
namespace {

// Row buffers of the widest images the headers below declare stay far below this.
constexpr size_t ALLOWANCE = size_t(64) << 20;

void PutBE32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data, uint32_t declaredLength) {
    PutBE32(out, declaredLength);
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBE32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

Bytes PngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType, uint8_t interlace) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBE32(ihdr, width);
    PutBE32(ihdr, height);
    ihdr.insert(ihdr.end(), {bitDepth, colorType, 0, 0, interlace});
    PutChunk(out, "IHDR", ihdr, uint32_t(ihdr.size()));
    return out;
}

// A PNG whose image data is the deflate stream of `rawBytes` zero bytes.
Bytes PngWithRows(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType, uint8_t interlace,
                  size_t rawBytes) {
    Bytes out = PngHeader(width, height, bitDepth, colorType, interlace);
    const Bytes raw(rawBytes, 0);
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    PutChunk(out, "IDAT", packed, uint32_t(packed.size()));
    PutChunk(out, "IEND", {}, 0);
    return out;
}

// A 2 x 2 palette PNG followed by a chunk whose header declares 300 MB of data.
Bytes PngWithDeclaredChunk(const char* type) {
    Bytes out = PngHeader(2, 2, 1, 3, 0);
    Bytes body(type, type + 4);
    PutBE32(out, 300000000);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), {'k', 'e', 'y', 0, 0, 0x78, 0x9C});
    return out;
}

Bytes JpegWithSize(const Bytes& file, uint8_t frameMarker, uint16_t width, uint16_t height) {
    Bytes out = file;
    for (size_t i = 0; i + 9 <= out.size(); ++i) {
        if (out[i] == 0xFF && out[i + 1] == frameMarker) {
            out[i + 5] = uint8_t(height >> 8), out[i + 6] = uint8_t(height);
            out[i + 7] = uint8_t(width >> 8), out[i + 8] = uint8_t(width);
            return out;
        }
    }
    return {};
}

struct HostileFile {
    std::string name;
    SampleKind kind;
    Bytes bytes;
};

std::vector<HostileFile> HostileFiles() {
    std::vector<HostileFile> files;

    DibFields rgb;
    rgb.width = 30000, rgb.height = 30000, rgb.bitCount = 24, rgb.pixels = Bytes(12, 7);
    files.push_back({"BMP 24-bit 30000 x 30000, 12 data bytes", SampleKind::Bmp, WriteBmp(rgb)});
    DibFields mono;
    mono.width = 100000, mono.height = -100000, mono.bitCount = 1, mono.colorTable = {0, 0xFFFFFF};
    mono.pixels = Bytes(16, 0xAA);
    files.push_back({"DIB 1-bit 100000 x 100000, 16 data bytes", SampleKind::Dib, WriteDib(mono)});

    TgaFields tga;
    tga.width = 65535, tga.height = 65535, tga.depth = 32, tga.pixels = Bytes(16, 1);
    files.push_back({"TGA 32-bit 65535 x 65535, 16 data bytes", SampleKind::Tga, WriteTga(tga)});
    TgaFields tgaRle;
    tgaRle.imageType = 10, tgaRle.width = 65535, tgaRle.height = 65535, tgaRle.depth = 24;
    tgaRle.pixels = {0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0xFF, 1, 2, 3};
    files.push_back({"TGA RLE 65535 x 65535, 3 packets", SampleKind::Tga, WriteTga(tgaRle)});

    const std::string text = "P3 60000 60000 255 1 2 3 4 5 6";
    files.push_back({"PPM text 60000 x 60000, 2 pixels", SampleKind::Ppm, Bytes(text.begin(), text.end())});
    files.push_back({"PPM raw 60000 x 60000, 3 pixels", SampleKind::Ppm, WritePpmRaw(60000, 60000, 255, Bytes(9, 5))});

    SampleDdsFields dds;
    dds.width = 65536, dds.height = 65536, dds.fourCC = 0x31545844, dds.dataBytes = 64;  // "DXT1"
    files.push_back({"DDS DXT1 65536 x 65536, 64 data bytes", SampleKind::Dds, WriteSampleDds(dds)});
    SampleDdsFields chain;
    chain.width = 1, chain.height = 1, chain.mipCount = 0xFFFFFFFFu, chain.flags = 0x41, chain.rgbBits = 32;
    chain.alphaMask = 0xFF000000u, chain.dataBytes = 400;
    files.push_back({"DDS 4 billion levels, 400 data bytes", SampleKind::Dds, WriteSampleDds(chain)});

    files.push_back({"PNG RGBA 8000 x 8000, one row of data", SampleKind::Png, PngWithRows(8000, 8000, 8, 6, 0, 32001)});
    files.push_back({"PNG grey 1000000 x 1000000 interlaced, one byte of data", SampleKind::Png,
                     PngWithRows(1000000, 1000000, 8, 0, 1, 1)});
    for (const char* chunk : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "eXIf"}) {
        files.push_back({std::string("PNG with a ") + chunk + " chunk declaring 300 MB", SampleKind::Png,
                         PngWithDeclaredChunk(chunk)});
    }

    const Bytes baseline = EncodeSampleJpeg({17, 11, 3, false, false, 0});
    const Bytes progressive = EncodeSampleJpeg({13, 9, 3, true, false, 0});
    files.push_back({"JPEG baseline 29522 x 18242", SampleKind::Jpeg, JpegWithSize(baseline, 0xC0, 29522, 18242)});
    files.push_back({"JPEG progressive 12000 x 12000", SampleKind::Jpeg, JpegWithSize(progressive, 0xC2, 12000, 12000)});
    files.push_back({"JPEG progressive 65500 x 65500", SampleKind::Jpeg, JpegWithSize(progressive, 0xC2, 65500, 65500)});
    return files;
}

TEST(MemoryBound, HugeDeclarationsOverLittleDataFailWithoutAllocatingThem) {
    for (const HostileFile& hostile : HostileFiles()) {
        SCOPED_TRACE(hostile.name);
        ASSERT_FALSE(hostile.bytes.empty());
        const ExactFile file(hostile.bytes);
        ResetHeapPeak();
        const size_t before = HeapInUse();
        {
            DecodedImage image;
            EXPECT_EQ(DecoderFor(hostile.kind)(image, file.data(), file.size()), E_FAIL);
        }
        if (HeapMeterAvailable()) {
            EXPECT_LT(HeapPeak() - before, ALLOWANCE) << "bytes at the peak";
        }
        DecodedImage image;
        EXPECT_EQ(DecodeImageFile(image, file.data(), file.size(), nullptr), ERR_INVALID_DATA);
    }
}

// Files the data cannot bound: a run-length bitmap may leave any area unwritten, and an
// arithmetic-coded JPEG of a flat area spends almost nothing a block, so a few bytes can hold
// a valid image of any size. What is over the pixel budget fails at once for lack of memory;
// arithmetic-coded scans whose data ends long before the image does fail as damaged. Time and
// peak memory of the JPEG files through the tool: scripts/jpeg_bombs.sh.
TEST(MemoryBound, UnboundedFormatsStopAtTheBudgetOrWhereTheDataEnds) {
    DibFields rle;
    rle.width = 30000, rle.height = 30000, rle.bitCount = 8, rle.compression = 1;
    rle.colorTable.assign(256, 0), rle.pixels = {200, 1, 0, 0, 200, 2, 0, 1};
    const Bytes sequential = EncodeSampleJpeg({16, 16, 3, false, true, 0});
    const Bytes progressive = EncodeSampleJpeg({16, 16, 3, true, true, 0});
    const struct {
        const char* name;
        SampleKind kind;
        Bytes bytes;
        HRESULT decoder, detection;
    } cases[] = {
        {"BMP RLE8 30000 x 30000, 4 items", SampleKind::Bmp, WriteBmp(rle), E_OUTOFMEMORY, E_OUTOFMEMORY},
        {"JPEG arithmetic 16384 x 16384", SampleKind::Jpeg, JpegWithSize(sequential, 0xC9, 16384, 16384), E_FAIL,
         ERR_INVALID_DATA},
        {"JPEG arithmetic progressive 16384 x 16384", SampleKind::Jpeg,
         JpegWithSize(progressive, 0xCA, 16384, 16384), E_FAIL, ERR_INVALID_DATA},
        {"JPEG arithmetic progressive 65500 x 65500", SampleKind::Jpeg,
         JpegWithSize(progressive, 0xCA, 65500, 65500), E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_LT(c.bytes.size(), 2000u);
        const ExactFile file(c.bytes);
        DecodedImage image;
        EXPECT_EQ(DecoderFor(c.kind)(image, file.data(), file.size()), c.decoder);
        DecodedImage detected;
        EXPECT_EQ(DecodeImageFile(detected, file.data(), file.size(), nullptr), c.detection);
    }
}

// The bounds must not refuse what the data can hold: a flat PNG near deflate's limit and a
// large flat JPEG from a small file both decode.
TEST(MemoryBound, HighlyCompressedImagesStillDecode) {
    const Bytes png = PngWithRows(4000, 1000, 8, 0, 0, size_t(4001) * 1000);
    const ExactFile pngFile(png);
    DecodedImage pngImage;
    ASSERT_EQ(DecodePng(pngImage, pngFile.data(), pngFile.size()), S_OK);
    EXPECT_LT(png.size() * 200, size_t(4000) * 1000);  // well beyond 200 to 1

    SampleJpegOptions flat;
    flat.width = flat.height = 2048, flat.components = 1, flat.progressive = true, flat.flat = true;
    const Bytes jpeg = EncodeSampleJpeg(flat);
    ASSERT_FALSE(jpeg.empty());
    const ExactFile jpegFile(jpeg);
    DecodedImage jpegImage;
    EXPECT_EQ(DecodeJpeg(jpegImage, jpegFile.data(), jpegFile.size()), S_OK);
    // Under four bits a block: within a factor of four of the bound of one bit a block.
    EXPECT_LT(jpeg.size() * 8, size_t(2048 / 8) * (2048 / 8) * 4);

    // Arithmetic-coded, flat: the data of each scan ends well before its last blocks, which
    // decode from the zero bits that follow.
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "arithmetic progressive" : "arithmetic sequential");
        SampleJpegOptions arithmetic = flat;
        arithmetic.components = 3, arithmetic.progressive = progressive, arithmetic.arithmetic = true;
        const Bytes coded = EncodeSampleJpeg(arithmetic);
        ASSERT_FALSE(coded.empty());
        EXPECT_LT(coded.size(), size_t(2048 / 8) * (2048 / 8) / 8);  // under a bit a block
        const ExactFile codedFile(coded);
        DecodedImage image;
        DecodeNotes notes;
        image.notes = &notes;
        ASSERT_EQ(DecodeJpeg(image, codedFile.data(), codedFile.size()), S_OK);
        EXPECT_EQ(notes.warningCount, 0u);
        EXPECT_EQ(image.bits[4 * (2048 * 2047 + 2047)], image.bits[0]);
    }
}

}  // namespace
}  // namespace texload::test

namespace texload::test {
namespace {

uint64_t PixelsOfEveryRecord(const DecodedImage& image) {
    uint64_t pixels = 0;
    for (const DecodedImage* face = &image; face; face = face->nextFace)
        for (const DecodedImage* level = face; level; level = level->nextMip)
            pixels += uint64_t(level->rect.right) * uint64_t(level->rect.bottom);
    return pixels;
}

// Every decoder honours the budget, counting all its records (mip levels and cube faces), and
// detection reports a decode over it as lack of memory without trying the later decoders.
TEST(MemoryBound, PixelBudgetCountsEveryRecordInEveryDecoder) {
    for (const ReliabilitySample& sample : ReliabilitySamples()) {
        SCOPED_TRACE(sample.name);
        const ExactFile file(sample.bytes);
        DecodedImage full;
        ASSERT_EQ(DecodeImageFile(full, file.data(), file.size(), nullptr), S_OK);
        const uint64_t pixels = PixelsOfEveryRecord(full);

        DecodeOptions limits;
        limits.maxPixels = pixels;
        DecodedImage fits;
        EXPECT_EQ(DecodeImageFile(fits, file.data(), file.size(), nullptr, limits), S_OK);
        limits.maxPixels = pixels - 1;
        DecodedImage over;
        EXPECT_EQ(DecodeImageFile(over, file.data(), file.size(), nullptr, limits), E_OUTOFMEMORY);
        EXPECT_TRUE(!over.bits && !over.palette && !over.nextMip && !over.nextFace);
    }
}

}  // namespace
}  // namespace texload::test
