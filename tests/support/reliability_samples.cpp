/*
 * Builds a list of small image files, one family of formats at a time, each paired with the
 * format, size and level count expected of it. The Add functions fill a field struct, have a
 * writer or encoder turn it into bytes, and append a sample that also carries an offset at or near
 * the start of its pixel data. Pictures come from fixed formulas, so the input pixels are the same
 * on each run. ReliabilitySamples calls the families in order, then fills in neededBytes where it
 * was left at zero.
 */
#include "support/reliability_samples.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "support/png_writer.h"

namespace texload::test {
namespace {

// A picture with smooth ramps and some texture, so that compressed formats are not trivial.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) {
    // Each channel has its own slopes and offset, and the sum wraps at 256: at x = 1, y = 0
    // channel 0 gives 29 + 11 = 40 and channel 1 gives 36 + 11 + 50 = 97.
    return uint8_t((x * (29 + 7 * c) + y * (13 + 3 * c) + ((x ^ y) % 5) * 11 + 50 * c) & 0xFF);
}

// Returns count values below modulo, which must not be zero. The i / 3 term breaks up the plain
// multiples of 7: with modulo 16 the list starts 0, 7, 14, 6.
std::vector<uint32_t> Indexes(uint32_t count, uint32_t modulo) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < count; ++i) v.push_back((i * 7 + i / 3) % modulo);
    return v;
}

// Bytes climb by step and wrap at 256, with one extra for every seven bytes: step 13 gives 0, 13,
// 26 and so on up to 78, then 92 instead of 91.
Bytes Ramp(size_t count, uint8_t step) {
    Bytes v;
    for (size_t i = 0; i < count; ++i) v.push_back(uint8_t(i * step + i / 7));
    return v;
}

// Offset of the pixels within a DIB. The header counts as 40 bytes even when headerSize says less,
// matching what WriteDib emits, and each colour takes 4: 16 colours behind a 40-byte header give
// 104. BMP samples add 14 for the file header.
size_t DibHeaderBytes(const DibFields& dib) {
    const size_t header = dib.headerSize < 40 ? 40 : dib.headerSize;
    return header + dib.colorTable.size() * 4;
}

// Offset of the pixels: a 6-byte colour map without an ID gives 18 + 0 + 6 = 24.
size_t TgaHeaderBytes(const TgaFields& tga) { return 18 + tga.id.size() + tga.colorMap.size(); }

void AddBmpSamples(std::vector<ReliabilitySample>& out) {
    DibFields p8;
    // colorsUsed has to match the table length, as zero would mean the full 256 colours. Seven
    // indexes are padded to 8 bytes a row, and even the last colour, 15 * 0x00102030 = 0x00F1E2D0,
    // leaves the reserved byte zero.
    p8.width = 7, p8.height = 5, p8.bitCount = 8, p8.colorsUsed = 16;
    for (uint32_t i = 0; i < 16; ++i) p8.colorTable.push_back(0x00102030u * i);
    p8.pixels = PackDibRows(Indexes(35, 16), 7, 5, 8, false);
    out.push_back({"BMP 8-bit bottom-up, 16 colours", SampleKind::Bmp, WriteBmp(p8), 14 + DibHeaderBytes(p8),
                   {D3DFMT_P8, 7, 5, 1}});

    DibFields rgb;
    // The negative height and the topDown argument of PackDibRows below must agree, or the rows
    // would be stored in the opposite order to the one the header states. Each row is 15 bytes of
    // pixels and 1 of padding.
    rgb.width = 5, rgb.height = -3, rgb.bitCount = 24;
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 15; ++i) words.push_back(0x00010203u * (i + 1));
    rgb.pixels = PackDibRows(words, 5, 3, 24, true);
    out.push_back({"BMP 24-bit top-down", SampleKind::Bmp, WriteBmp(rgb), 14 + DibHeaderBytes(rgb),
                   {D3DFMT_R8G8B8, 5, 3, 1}});
    // A size field below the true size is accepted, so truncated copies reach the DIB checks.
    out.push_back({"BMP 24-bit top-down, size field 14", SampleKind::Bmp, WriteBmp(rgb, 14), 14 + DibHeaderBytes(rgb),
                   {D3DFMT_R8G8B8, 5, 3, 1}});

    DibFields x32;
    // Rows of 3 * 4 = 12 bytes need no padding. The top byte of each pixel word is zero, and the
    // expected format ignores it.
    x32.width = 3, x32.height = 4, x32.bitCount = 32;
    x32.pixels = PackDibRows(std::vector<uint32_t>(12, 0x00C08040u), 3, 4, 32, false);
    out.push_back({"BMP 32-bit bottom-up", SampleKind::Bmp, WriteBmp(x32), 14 + DibHeaderBytes(x32),
                   {D3DFMT_X8R8G8B8, 3, 4, 1}});

    DibFields x16;
    x16.width = 5, x16.height = 2, x16.bitCount = 16;
    // The modulo keeps bit 15, which X1R5G5B5 does not use, clear. Rows of 10 bytes are padded to
    // 12.
    x16.pixels = PackDibRows(Indexes(10, 0x8000), 5, 2, 16, false);
    out.push_back({"BMP 16-bit", SampleKind::Bmp, WriteBmp(x16), 14 + DibHeaderBytes(x16),
                   {D3DFMT_X1R5G5B5, 5, 2, 1}});

    DibFields p4;
    // colorsUsed stays 0, which stands for all 16 colours at this depth, so the table must have 16
    // entries. Nine indexes take four and a half bytes, and the row is padded to 8.
    p4.width = 9, p4.height = 3, p4.bitCount = 4;
    for (uint32_t i = 0; i < 16; ++i) p4.colorTable.push_back(0x00050A0Fu * i);
    p4.pixels = PackDibRows(Indexes(27, 16), 9, 3, 4, false);
    out.push_back({"BMP 4-bit", SampleKind::Bmp, WriteBmp(p4), 14 + DibHeaderBytes(p4),
                   {D3DFMT_P8, 9, 3, 1}});

    DibFields rle8;
    // The first row stored gets 3 + 3 pixels and ends two short. From the start of the second, the
    // delta moves 2 right and 1 row on, so that row stays unwritten and the run of 4 covers
    // columns 2 to 5 of the third. The run of 8 then fills the fourth.
    rle8.width = 8, rle8.height = 4, rle8.bitCount = 8, rle8.compression = 1;
    rle8.colorTable.assign(256, 0x00336699);
    // A run, an absolute run with its pad byte, end of line, a delta, another run, end of bitmap.
    rle8.pixels = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 4, 9, 0, 0, 8, 7, 0, 1};
    out.push_back({"BMP RLE8", SampleKind::Bmp, WriteBmp(rle8), 14 + DibHeaderBytes(rle8),
                   {D3DFMT_P8, 8, 4, 1}});

    DibFields rle4;
    rle4.width = 9, rle4.height = 3, rle4.bitCount = 4, rle4.compression = 2;
    rle4.colorTable.assign(16, 0x00AA5500);
    // A run alternates the two halves of its byte, so 3, 0xCD writes C, D, C. An absolute run of 5
    // packs its indexes into three bytes, the last half unused, and a pad byte makes the length
    // even.
    rle4.pixels = {5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 9, 0xAB, 0, 0, 0, 2, 1, 0, 3, 0xCD, 0, 1};
    out.push_back({"BMP RLE4", SampleKind::Bmp, WriteBmp(rle4), 14 + DibHeaderBytes(rle4),
                   {D3DFMT_P8, 9, 3, 1}});

    DibFields argb;
    argb.headerSize = 108, argb.width = 3, argb.height = 3, argb.bitCount = 32, argb.compression = 3;
    // The 108-byte header reaches past byte 55, so all four masks are written. The alpha mask is
    // what sets this sample apart from the plain 32-bit one: the pixel values stay below 59, which
    // leaves every alpha byte zero.
    argb.masks[0] = 0xFF0000, argb.masks[1] = 0xFF00, argb.masks[2] = 0xFF, argb.masks[3] = 0xFF000000u;
    argb.pixels = PackDibRows(Indexes(9, 0xFFFFFFFFu), 3, 3, 32, false);
    out.push_back({"BMP 32-bit bit fields with alpha", SampleKind::Bmp, WriteBmp(argb), 14 + DibHeaderBytes(argb),
                   {D3DFMT_A8R8G8B8, 3, 3, 1}});
}

void AddDibSamples(std::vector<ReliabilitySample>& out) {
    DibFields mono;
    // Thirteen one-bit pixels take 2 bytes, padded to 4 a row. With no file header in front, the
    // pixels start at 40 + 2 * 4 = 48.
    mono.width = 13, mono.height = -3, mono.bitCount = 1;
    mono.colorTable = {0, 0xFFFFFF};
    mono.pixels = PackDibRows(Indexes(39, 2), 13, 3, 1, true);
    out.push_back({"DIB 1-bit top-down", SampleKind::Dib, WriteDib(mono), DibHeaderBytes(mono),
                   {D3DFMT_P8, 13, 3, 1}});

    DibFields r565;
    r565.headerSize = 124, r565.width = 4, r565.height = 3, r565.bitCount = 16, r565.compression = 3;
    // The alpha mask stays 0, so the expected format has none. Green gets six bits, which is what
    // separates these masks from the 5:5:5 layout of an uncompressed 16-bit DIB.
    r565.masks[0] = 0xF800, r565.masks[1] = 0x7E0, r565.masks[2] = 0x1F;
    r565.pixels = PackDibRows(Indexes(12, 0x10000), 4, 3, 16, false);
    out.push_back({"DIB 16-bit 5:6:5 bit fields", SampleKind::Dib, WriteDib(r565), DibHeaderBytes(r565),
                   {D3DFMT_R5G6B5, 4, 3, 1}});
}

void AddTgaSamples(std::vector<ReliabilitySample>& out) {
    TgaFields rgb;
    // Descriptor 0 means rows from the bottom and pixels from the left. TGA rows have no padding,
    // so 4 * 3 * 3 = 36 bytes are the whole picture.
    rgb.width = 4, rgb.height = 3, rgb.depth = 24;
    rgb.pixels = Ramp(36, 13);
    out.push_back({"TGA 24-bit bottom-left", SampleKind::Tga, WriteTga(rgb), TgaHeaderBytes(rgb),
                   {D3DFMT_R8G8B8, 4, 3, 1}});

    TgaFields inPlace;
    inPlace.id = {'i', 'd', '!'};
    // In the descriptor, 0x20 puts the first row at the top and the low 8 gives the number of
    // alpha bits. The three ID bytes move the pixels to offset 21.
    inPlace.width = 3, inPlace.height = 2, inPlace.depth = 32, inPlace.descriptor = 0x28;
    inPlace.pixels = Ramp(24, 9);
    out.push_back({"TGA 32-bit top-left", SampleKind::Tga, WriteTga(inPlace), TgaHeaderBytes(inPlace),
                   {D3DFMT_A8R8G8B8, 3, 2, 1}});

    TgaFields mapped;
    mapped.colorMapType = 1, mapped.imageType = 9, mapped.depth = 8;
    // The map holds entries 2 to 4 only, so the pixel indexes must stay in that range. Three
    // entries of 16 bits make the 6 map bytes.
    mapped.firstEntry = 2, mapped.mapLength = 3, mapped.entrySize = 16;
    mapped.colorMap = {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x03};
    mapped.width = 5, mapped.height = 3, mapped.descriptor = 0x20;
    // Fifteen indexes for 5 x 3 pixels. The four 4s start in the last column of the first row, so
    // their run packet continues into the second.
    mapped.pixels = EncodeTgaRle({2, 2, 2, 3, 4, 4, 4, 4, 2, 3, 2, 3, 3, 3, 3}, 1);
    out.push_back({"TGA colour-mapped RLE", SampleKind::Tga, WriteTga(mapped), TgaHeaderBytes(mapped),
                   {D3DFMT_P8, 5, 3, 1}});

    TgaFields rle16;
    rle16.imageType = 10, rle16.depth = 16, rle16.width = 3, rle16.height = 3, rle16.descriptor = 0x10;
    // Nine little-endian words: 0x8001 three times, 0x0002, 0x0003 four times and 0x0909. The
    // first run fills a row exactly, while the second begins in the middle row and ends in the
    // last.
    rle16.pixels = EncodeTgaRle({1, 0x80, 1, 0x80, 1, 0x80, 2, 0, 3, 0, 3, 0, 3, 0, 3, 0, 9, 9}, 2);
    out.push_back({"TGA 16-bit RLE right-to-left", SampleKind::Tga, WriteTga(rle16), TgaHeaderBytes(rle16),
                   {D3DFMT_A1R5G5B5, 3, 3, 1}});

    TgaFields grey;
    // 0x30 sets both origin bits, so the file starts at the top right corner. Type 3 is
    // uncompressed grey and needs no map.
    grey.imageType = 3, grey.depth = 8, grey.width = 6, grey.height = 2, grey.descriptor = 0x30;
    grey.pixels = Ramp(12, 21);
    out.push_back({"TGA grey top-right", SampleKind::Tga, WriteTga(grey), TgaHeaderBytes(grey),
                   {D3DFMT_L8, 6, 2, 1}});

    TgaFields map24;
    map24.colorMapType = 1, map24.imageType = 1, map24.depth = 8;
    // Four entries of 3 bytes make 12 map bytes and put the pixels at offset 30. firstEntry is 0
    // here, so the indexes run from 0 to 3.
    map24.mapLength = 4, map24.entrySize = 24, map24.colorMap = Ramp(12, 20);
    map24.width = 4, map24.height = 2;
    map24.pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    out.push_back({"TGA colour-mapped 24-bit entries", SampleKind::Tga, WriteTga(map24), TgaHeaderBytes(map24),
                   {D3DFMT_P8, 4, 2, 1}});
}

void AddPpmSamples(std::vector<ReliabilitySample>& out) {
    // Comments in the header, on a line of their own among the pixels and after a pixel's values.
    const std::string text =
        "P3\n# comment\n3 2\n255\n1 2 3 4 5 6 # after\n7 8 9\n# more\n10 11 12 13 14 15 16 17 18\n";
    // The text reaches offset 20 right after the digits of 255: 3 bytes for P3 and its line end,
    // 10 for the comment line, 4 for the size line and 3 digits.
    out.push_back({"PPM text", SampleKind::Ppm, Bytes(text.begin(), text.end()), 20, {D3DFMT_X8R8G8B8, 3, 2, 1}});
    // The header takes 12 bytes with its two-byte line end, so 15 lies one 3-byte pixel into the
    // samples.
    out.push_back({"PPM raw, CR LF", SampleKind::Ppm, WritePpmRaw(3, 2, 255, Ramp(18, 17), "\r\n"), 15,
                   {D3DFMT_X8R8G8B8, 3, 2, 1}});
    // The samples must not exceed the maximum of 15: Ramp with step 1 ends at 11 + 1 = 12. The
    // header is 10 bytes, and 13 is again one pixel further.
    out.push_back({"PPM raw, maximum 15", SampleKind::Ppm, WritePpmRaw(2, 2, 15, Ramp(12, 1)), 13,
                   {D3DFMT_X8R8G8B8, 2, 2, 1}});
}

// Makes an image whose samples already have the file's bit depth, as EncodePng expects. For
// palette images the samples are indexes, so the caller must supply 2 to the power of bitDepth
// colours to cover them all.
PngImage PngOf(uint32_t width, uint32_t height, int colorType, int bitDepth) {
    PngImage png;
    png.width = width;
    png.height = height;
    png.colorType = colorType;
    png.bitDepth = bitDepth;
    const uint32_t channels = uint32_t(ChannelsOf(colorType));
    const uint32_t maxValue = (1u << bitDepth) - 1;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                uint32_t v = Sample(x, y, c);
                // Multiplying by 257 repeats the byte, so 0x12 becomes 0x1212 and 0xFF becomes
                // 0xFFFF. Below 16 bits the high bits are kept: 0xAB at depth 4 gives 0xA.
                v = bitDepth == 16 ? v * 257 : v >> (8 - bitDepth);
                png.samples.push_back(uint16_t(v > maxValue ? maxValue : v));
            }
    return png;
}

void AddPng(std::vector<ReliabilitySample>& out, const char* name, const PngImage& png, D3DFORMAT format) {
    const std::string encoded = EncodePng(png);
    Bytes bytes(encoded.begin(), encoded.end());
    // Both offsets are taken before bytes is moved into the sample, since the initialiser list is
    // evaluated left to right and would find the vector moved from.
    const size_t header = PngImageDataOffset(bytes);
    // The pixels need every chunk before IEND.
    const size_t needed = bytes.size() - 12;
    out.push_back({name, SampleKind::Png, std::move(bytes), header, {format, png.width, png.height, 1}, needed});
}

void AddPngSamples(std::vector<ReliabilitySample>& out) {
    AddPng(out, "PNG grey 1-bit", PngOf(11, 5, PNG_COLOR_TYPE_GRAY, 1), D3DFMT_L8);

    PngImage greyKey = PngOf(6, 6, PNG_COLOR_TYPE_GRAY, 8);
    // The transparent grey value adds alpha, hence A8L8 where plain grey gives L8.
    greyKey.hasTrns = true, greyKey.trnsGray = 50;
    AddPng(out, "PNG grey 8-bit with tRNS", greyKey, D3DFMT_A8L8);

    PngImage rgb = PngOf(7, 6, PNG_COLOR_TYPE_RGB, 8);
    rgb.srgb = true;
    AddPng(out, "PNG RGB 8-bit with sRGB", rgb, D3DFMT_X8R8G8B8);

    PngImage rgb16 = PngOf(5, 4, PNG_COLOR_TYPE_RGB, 16);
    // Every 16-bit sample is a multiple of 257, so no pixel can match the key 1, 2, 3. The
    // expected format has alpha all the same, because the chunk is present.
    rgb16.hasTrns = true, rgb16.trnsRgb[0] = 1, rgb16.trnsRgb[1] = 2, rgb16.trnsRgb[2] = 3;
    AddPng(out, "PNG RGB 16-bit with tRNS", rgb16, D3DFMT_A8R8G8B8);

    PngImage palette = PngOf(9, 5, PNG_COLOR_TYPE_PALETTE, 4);
    for (int i = 0; i < 16 * 3; ++i) palette.palette.push_back(uint8_t(i * 5));
    // A tRNS chunk may be shorter than the palette; the colours from index 3 on are then opaque.
    palette.hasTrns = true, palette.trnsAlpha = {0, 64, 128};
    palette.gamma = 1.0 / 2.2;
    AddPng(out, "PNG palette 4-bit with tRNS and gAMA", palette, D3DFMT_P8);

    // At least 5 x 5 pixels are needed for all seven interlace passes to hold any, and 11 x 9 is
    // enough. The 16 colours can be reused because the bit depth is the same.
    PngImage interlacedPalette = PngOf(11, 9, PNG_COLOR_TYPE_PALETTE, 4);
    interlacedPalette.palette = palette.palette;
    interlacedPalette.interlaced = true;
    interlacedPalette.hasTrns = true, interlacedPalette.trnsAlpha = {1, 2};
    AddPng(out, "PNG palette 4-bit interlaced with tRNS", interlacedPalette, D3DFMT_P8);

    PngImage palette8 = PngOf(17, 3, PNG_COLOR_TYPE_PALETTE, 8);
    // Indexes reach 255 at this depth, so the palette is full. The bytes wrap, and i / 256 shifts
    // each further block of 256 by one: byte 256 is 769 & 0xFF = 1.
    for (int i = 0; i < 256 * 3; ++i) palette8.palette.push_back(uint8_t(i * 3 + i / 256));
    AddPng(out, "PNG palette 8-bit", palette8, D3DFMT_P8);

    AddPng(out, "PNG grey and alpha 8-bit", PngOf(4, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8), D3DFMT_A8L8);

    PngImage rgba = PngOf(10, 9, PNG_COLOR_TYPE_RGB_ALPHA, 16);
    rgba.interlaced = true;
    AddPng(out, "PNG RGBA 16-bit interlaced", rgba, D3DFMT_A8R8G8B8);

    PngImage rgbaGamma = PngOf(7, 6, PNG_COLOR_TYPE_RGB_ALPHA, 16);
    rgbaGamma.gamma = 0.5;
    AddPng(out, "PNG RGBA 16-bit with gAMA", rgbaGamma, D3DFMT_A8R8G8B8);
}

void AddJpeg(std::vector<ReliabilitySample>& out, const char* name, const SampleJpegOptions& options) {
    // As with PNG, the scan offset is read before the vector is moved. Unlike there, neededBytes
    // is left for ReliabilitySamples to fill in.
    Bytes bytes = EncodeSampleJpeg(options);
    const size_t header = JpegScanDataOffset(bytes);
    const D3DFORMAT format = options.components == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    out.push_back({name, SampleKind::Jpeg, std::move(bytes), header, {format, options.width, options.height, 1}});
}

void AddJpegSamples(std::vector<ReliabilitySample>& out) {
    // The values are width, height, components, progressive, arithmetic and restartRows. 17 x 11
    // is no multiple of 8, so the blocks at the right and bottom edges are only partly covered by
    // the picture.
    AddJpeg(out, "JPEG baseline YCbCr", {17, 11, 3, false, false, 0});
    // Grey uses 8-pixel block rows, so 24 lines make three of them, with a restart marker between
    // neighbours.
    AddJpeg(out, "JPEG baseline grey with restarts", {16, 24, 1, false, false, 1});
    AddJpeg(out, "JPEG progressive YCbCr", {13, 9, 3, true, false, 0});
    AddJpeg(out, "JPEG arithmetic-coded YCbCr", {9, 8, 3, false, true, 0});
    AddJpeg(out, "JPEG baseline YCbCr with a comment", {12, 10, 3, false, false, 0, false, 100});
    AddJpeg(out, "JPEG progressive grey", {12, 10, 1, true, false, 0});
}

void AddDdsSamples(std::vector<ReliabilitySample>& out) {
    SampleDdsFields dxt1;
    dxt1.width = 8, dxt1.height = 8, dxt1.mipCount = 4, dxt1.fourCC = 0x31545844;  // "DXT1"
    // One 8-byte block covers 4 x 4 pixels and smaller levels still take a whole one: 8 x 8 needs
    // four blocks, and 4 x 4, 2 x 2 and 1 x 1 need one each. The data starts at 128, after 4 magic
    // and 124 header bytes.
    dxt1.dataBytes = 32 + 8 + 8 + 8;
    out.push_back({"DDS DXT1 with 4 levels", SampleKind::Dds, WriteSampleDds(dxt1), 128, {D3DFMT_DXT1, 8, 8, 4}});

    SampleDdsFields dxt5;
    dxt5.width = 5, dxt5.height = 3, dxt5.fourCC = 0x35545844;  // "DXT5"
    // 5 x 3 rounds up to two blocks across and one down, at 16 bytes each.
    dxt5.dataBytes = 2 * 16;
    out.push_back({"DDS DXT5 5x3", SampleKind::Dds, WriteSampleDds(dxt5), 128, {D3DFMT_DXT5, 5, 3, 1}});

    SampleDdsFields argb;
    // Flags 0x41 mean RGB masks plus alpha. The levels are 3 x 2 and 1 x 1 at 4 bytes a pixel, 24
    // + 4.
    argb.width = 3, argb.height = 2, argb.mipCount = 2, argb.flags = 0x41, argb.rgbBits = 32;
    argb.alphaMask = 0xFF000000u, argb.dataBytes = 24 + 4;
    out.push_back({"DDS A8R8G8B8 with 2 levels", SampleKind::Dds, WriteSampleDds(argb), 128,
                   {D3DFMT_A8R8G8B8, 3, 2, 2}});

    SampleDdsFields r565;
    // The green mask also makes WriteSampleDds choose the matching red mask, 0xF800.
    r565.width = 4, r565.height = 4, r565.flags = 0x40, r565.rgbBits = 16, r565.greenMask = 0x7E0;
    r565.dataBytes = 32;
    out.push_back({"DDS R5G6B5", SampleKind::Dds, WriteSampleDds(r565), 128, {D3DFMT_R5G6B5, 4, 4, 1}});

    SampleDdsFields cube;
    cube.width = 4, cube.height = 4, cube.mipCount = 2, cube.fourCC = 0x33545844;  // "DXT3"
    // 0xFE00 is the cube map bit 0x200 with all six face bits. Each face stores its two levels of
    // one 16-byte block, so six faces take 192 bytes.
    cube.caps2 = 0xFE00, cube.dataBytes = 6 * (16 + 16);
    out.push_back({"DDS DXT3 cube map", SampleKind::Dds, WriteSampleDds(cube), 128,
                   {D3DFMT_DXT3, 4, 4, 2}});

    // Extended headers: one read in place, and one whose levels are decoded into owned pixels.
    SampleDdsFields bc3;
    // The extended header adds 20 bytes, hence offset 148.
    bc3.width = 8, bc3.height = 4, bc3.dxgiFormat = 77, bc3.dataBytes = 2 * 16;  // BC3
    out.push_back({"DDS DX10 BC3", SampleKind::Dds, WriteSampleDds(bc3), 148, {D3DFMT_DXT5, 8, 4, 1}});

    SampleDdsFields bc7;
    // Levels of 6 x 5, 3 x 2 and 1 x 1 pixels take 4, 1 and 1 blocks.
    bc7.width = 6, bc7.height = 5, bc7.mipCount = 3, bc7.dxgiFormat = 98, bc7.dataBytes = (4 + 1 + 1) * 16;  // BC7
    out.push_back({"DDS DX10 BC7 with 3 levels", SampleKind::Dds, WriteSampleDds(bc7), 148,
                   {D3DFMT_A8R8G8B8, 6, 5, 3}});
}

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

void QuietMessage(j_common_ptr) {}
// libjpeg requires error_exit not to return. The cast works because pub is the first member of
// JpegErrors.
[[noreturn]] void JumpOut(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->recovery, 1);
}

// jpeg_mem_dest allocates the buffer with malloc when data starts out null, so the owner releases
// it with free.
struct JpegOutput {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~JpegOutput() { std::free(data); }
};

// The frame that setjmp guards holds only plain data.
bool CompressJpeg(jpeg_compress_struct* cinfo, JpegErrors* err, const SampleJpegOptions& o, const Bytes& pixels,
                  JpegOutput* out) {
    if (setjmp(err->recovery)) return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &out->data, &out->size);
    cinfo->image_width = o.width;
    cinfo->image_height = o.height;
    cinfo->input_components = o.components;
    cinfo->in_color_space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that must be set first, and resets the coding options, so the
    // choices below must come after it.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 85, TRUE);
    if (o.progressive) jpeg_simple_progression(cinfo);
    cinfo->arith_code = o.arithmetic ? TRUE : FALSE;
    cinfo->restart_in_rows = int(o.restartRows);
    if (o.flat && !o.arithmetic) cinfo->optimize_coding = TRUE;  // arithmetic coding adapts by itself
    jpeg_start_compress(cinfo, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline. The
    // comment therefore lands ahead of the scan and pushes its offset back by 4 bytes plus the
    // text.
    if (o.commentBytes > 0) {
        const Bytes comment(o.commentBytes, 'c');
        jpeg_write_marker(cinfo, JPEG_COM, comment.data(), unsigned(comment.size()));
    }
    const size_t stride = size_t(o.width) * size_t(o.components);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

const char* SampleKindName(SampleKind kind) {
    switch (kind) {
        case SampleKind::Bmp: return "bmp";
        case SampleKind::Dib: return "dib";
        case SampleKind::Png: return "png";
        case SampleKind::Jpeg: return "jpeg";
        case SampleKind::Tga: return "tga";
        case SampleKind::Ppm: return "ppm";
        case SampleKind::Dds: return "dds";
    }
    return "";
}

Bytes EncodeSampleJpeg(const SampleJpegOptions& options) {
    Bytes pixels;
    for (uint32_t y = 0; y < options.height; ++y)
        for (uint32_t x = 0; x < options.width; ++x)
            for (int c = 0; c < options.components; ++c)
                pixels.push_back(options.flat ? uint8_t(128) : Sample(x, y, uint32_t(c)));
    // Zeroed, so that jpeg_destroy_compress finds no memory manager and does nothing if creation
    // itself failed.
    jpeg_compress_struct cinfo{};
    JpegErrors err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JumpOut;
    err.pub.output_message = QuietMessage;
    JpegOutput out;
    const bool ok = CompressJpeg(&cinfo, &err, options, pixels, &out);
    jpeg_destroy_compress(&cinfo);
    if (!ok || !out.data) return {};
    return Bytes(out.data, out.data + out.size);
}

// Writes the magic, the 31 header words, five more words when dxgiFormat is set, and dataBytes of
// ramp. The caller must work out dataBytes from the size, levels and faces, as nothing here checks
// it.
Bytes WriteSampleDds(const SampleDdsFields& f) {
    Bytes out;
    auto put = [&](uint32_t v) { PutLE32(out, v); };
    put(0x20534444);  // "DDS "
    put(124);         // header size
    put(0x1007);      // caps, height, width, pixel format valid
    put(f.height);
    put(f.width);
    put(0);  // pitch
    put(f.depth);
    put(f.mipCount);
    for (int i = 0; i < 11; ++i) put(0);  // reserved
    put(32);  // pixel format size
    // A nonzero dxgiFormat overrides fourCC, because the DX10 code is what announces the extra
    // words.
    const uint32_t fourCC = f.dxgiFormat ? 0x30315844u : f.fourCC;  // "DX10"
    put(f.flags | (fourCC ? 0x4u : 0u));
    put(fourCC);
    put(f.rgbBits);
    // The red mask follows from the other fields: 8:8:8 at 32 bits, 5:6:5 when green is 0x7E0,
    // otherwise 5:5:5. Block-compressed samples get the last one too, but their FOURCC flag makes
    // the masks irrelevant.
    put(f.rgbBits == 32 ? 0x00FF0000u : f.greenMask == 0x7E0 ? 0xF800u : 0x7C00u);
    put(f.greenMask ? f.greenMask : f.rgbBits == 32 ? 0xFF00u : 0);
    put(f.rgbBits == 32 ? 0xFFu : 0x1Fu);
    put(f.alphaMask);
    // 0x1000 marks a texture, 0x400000 mipmaps and 0x8 a surface with more than one part, so four
    // levels give 0x401008.
    put(0x1000 | (f.mipCount > 1 ? 0x400008u : 0u) | (f.caps2 ? 0x8u : 0u));
    put(f.caps2);
    put(0);
    put(0);
    put(0);
    if (f.dxgiFormat) {
        put(f.dxgiFormat);
        put(f.depth ? 4 : 3);  // three- or two-dimensional
        put(0);  // not a cube map
        put(1);  // array size
        put(0);  // alpha mode
    }
    const Bytes data = Ramp(f.dataBytes, 37);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Steps over whole segments to the first byte after the first SOS header. Returns the file size
// when a segment does not start with 0xFF or no scan is found.
size_t JpegScanDataOffset(const Bytes& file) {
    size_t at = 2;  // after SOI
    while (at + 4 <= file.size()) {
        if (file[at] != 0xFF) return file.size();
        const uint8_t marker = file[at + 1];
        const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        // The length counts its own two bytes but not the marker: a 16-byte APP0 at offset 2 leads
        // to offset 20.
        at += 2 + length;
        if (marker == 0xDA) return at < file.size() ? at : file.size();
    }
    return file.size();
}

// Returns the offset of the first data byte in the first IDAT chunk, or the file size when there
// is none.
size_t PngImageDataOffset(const Bytes& file) {
    size_t at = 8;  // after the signature
    while (at + 8 <= file.size()) {
        const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 |
                              file[at + 3];
        if (file[at + 4] == 'I' && file[at + 5] == 'D' && file[at + 6] == 'A' && file[at + 7] == 'T') return at + 8;
        // Length, type and CRC add 12 bytes to the data, so the 13-byte IHDR at 8 leads to 33.
        at += 12 + length;
    }
    return file.size();
}

std::vector<ReliabilitySample> ReliabilitySamples() {
    std::vector<ReliabilitySample> out;
    AddBmpSamples(out);
    AddDibSamples(out);
    AddTgaSamples(out);
    AddPpmSamples(out);
    AddPngSamples(out);
    AddJpegSamples(out);
    AddDdsSamples(out);
    // Only the PNG samples set neededBytes themselves; for the rest zero means not set, and the
    // header offset is used.
    for (ReliabilitySample& sample : out)
        if (sample.neededBytes == 0) sample.neededBytes = sample.headerBytes;
    return out;
}

}  // namespace texload::test
