/*
 * Feeds hand-built bitmaps to DecodeDib and DecodeBmp and checks the pixels, palette, buffer
 * ownership and result codes that come back. A test fills a DibFields, WriteDib or WriteBmp turns
 * it into bytes, a HeapFile holds the bytes, and the decoder fills a DecodedImage from them. The
 * HeapFile must outlive the image, because uncompressed top-down pixels of 8 bits or more are not
 * copied and the image then points into the file. Expected rows are given top row first, whichever
 * way the file stores them. The allocation counter and the forced allocation failure are state
 * outside the images, so the test that sets a failure also clears it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode_fixtures.h"

namespace texload::test {
namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

// A pattern of pixel values that fits any bit count and differs in every row and column.
std::vector<uint32_t> Pattern(uint32_t width, uint32_t height, uint16_t bitCount) {
    // The range is 64 bits wide because 2^32, needed for 32-bit pixels, does not fit in 32 bits.
    const uint64_t range = bitCount >= 32 ? (uint64_t(1) << 32) : (uint64_t(1) << bitCount);
    std::vector<uint32_t> values;
    // The product wraps modulo 2^32 before the remainder is taken. At 8 bits the first two values
    // are 7 and 184; at 1 bit the values alternate 1, 0, 1, 0, since the multiplier is odd.
    for (uint32_t i = 0; i < width * height; ++i) values.push_back(uint32_t((i * 2654435761u + 7) % range));
    return values;
}

// What the output rows must hold: one byte per index up to 8 bits, else the pixel words.
Bytes ExpectedRows(const std::vector<uint32_t>& values, uint16_t bitCount) {
    Bytes out;
    for (uint32_t v : values) {
        if (bitCount <= 8) {
            out.push_back(uint8_t(v));
        } else {
            // Pixel words are stored low byte first, so the 24-bit value 0x112233 becomes 33 22
            // 11.
            for (int b = 0; b < bitCount / 8; ++b) out.push_back(uint8_t(v >> (8 * b)));
        }
    }
    return out;
}

// One uncompressed layout and what the decoder must report for it. The masks are in red, green,
// blue, alpha order and stay zero for BI_RGB. A negative height means the file stores its top row
// first.
struct LayoutCase {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t headerSize;
    uint32_t masks[4];
    int32_t width, height;
    D3DFORMAT format;
    // Pitch of the decoded rows. It differs from the file stride below 8 bits, where indices are
    // widened to a byte: 33 one-bit pixels take 5 bytes, padded to 8, in the file, but 33 bytes,
    // padded to 36, once decoded.
    uint32_t rowPitch;
    uint32_t fileStride;
};

TEST(DecodeDib, UncompressedLayoutsAndFormats) {
    const LayoutCase cases[] = {
        {"24-bit bottom-up, width 3", 24, BI_RGB, 40, {}, 3, 2, D3DFMT_R8G8B8, 12, 12},
        {"24-bit top-down in place", 24, BI_RGB, 40, {}, 3, -2, D3DFMT_R8G8B8, 12, 12},
        {"32-bit top-down in place", 32, BI_RGB, 40, {}, 2, -3, D3DFMT_X8R8G8B8, 8, 8},
        {"32-bit bottom-up", 32, BI_RGB, 124, {}, 2, 3, D3DFMT_X8R8G8B8, 8, 8},
        {"16-bit without masks is 555", 16, BI_RGB, 40, {}, 3, 2, D3DFMT_X1R5G5B5, 8, 8},
        {"1-bit width 33", 1, BI_RGB, 40, {}, 33, 2, D3DFMT_P8, 36, 8},
        {"1-bit top-down expanded", 1, BI_RGB, 40, {}, 5, -2, D3DFMT_P8, 8, 4},
        {"4-bit width 9", 4, BI_RGB, 40, {}, 9, 2, D3DFMT_P8, 12, 8},
        {"8-bit bottom-up", 8, BI_RGB, 40, {}, 5, 2, D3DFMT_P8, 8, 8},
        {"8-bit top-down in place", 8, BI_RGB, 56, {}, 5, -2, D3DFMT_P8, 8, 8},
        {"A8L8", 16, BI_BITFIELDS, 108, {0xFF, 0xFF, 0xFF, 0xFF00}, 3, 2, D3DFMT_A8L8, 8, 8},
        {"R5G6B5", 16, BI_BITFIELDS, 108, {0xF800, 0x7E0, 0x1F, 0}, 3, 2, D3DFMT_R5G6B5, 8, 8},
        {"X1R5G5B5", 16, BI_BITFIELDS, 108, {0x7C00, 0x3E0, 0x1F, 0}, 3, 2, D3DFMT_X1R5G5B5, 8, 8},
        {"A1R5G5B5", 16, BI_BITFIELDS, 124, {0x7C00, 0x3E0, 0x1F, 0x8000}, 3, -2, D3DFMT_A1R5G5B5, 8, 8},
        {"A4R4G4B4", 16, BI_BITFIELDS, 108, {0xF00, 0xF0, 0xF, 0xF000}, 3, 2, D3DFMT_A4R4G4B4, 8, 8},
        {"A8R3G3B2", 16, BI_BITFIELDS, 108, {0xE0, 0x1C, 0x3, 0xFF00}, 3, 2, D3DFMT_A8R3G3B2, 8, 8},
        {"R8G8B8 masks", 24, BI_BITFIELDS, 108, {0xFF0000, 0xFF00, 0xFF, 0}, 3, 2, D3DFMT_R8G8B8, 12, 12},
        {"X8R8G8B8 masks", 32, BI_BITFIELDS, 108, {0xFF0000, 0xFF00, 0xFF, 0}, 2, 2, D3DFMT_X8R8G8B8, 8, 8},
        {"A8R8G8B8 masks", 32, BI_BITFIELDS, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 2, -2, D3DFMT_A8R8G8B8, 8,
         8},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The sign of the height only gives the row order, so the size is taken from its absolute
        // value.
        const uint32_t w = uint32_t(c.width), h = uint32_t(c.height < 0 ? -c.height : c.height);
        const std::vector<uint32_t> values = Pattern(w, h, c.bitCount);
        DibFields fields;
        fields.headerSize = c.headerSize;
        fields.width = c.width;
        fields.height = c.height;
        fields.bitCount = c.bitCount;
        fields.compression = c.compression;
        std::copy(c.masks, c.masks + 4, fields.masks);
        // Indexed formats get a full table of 2^bitCount entries. The table lies between header
        // and pixels, so its size also decides where the pixels start.
        if (c.bitCount <= 8) fields.colorTable.assign(size_t(1) << c.bitCount, 0x00102030);
        fields.pixels = PackDibRows(values, w, h, c.bitCount, c.height < 0);
        // Checks the fixture before the decoder: if the packed rows had another stride, the
        // comparisons below would say nothing about DecodeDib.
        ASSERT_EQ(fields.pixels.size(), size_t(c.fileStride) * h);
        const HeapFile file(WriteDib(fields));

        DecodedImage image;
        ASSERT_EQ(DecodeDib(image, file.data(), file.size()), S_OK);
        EXPECT_EQ(image.format, uint32_t(c.format));
        EXPECT_EQ(image.rowPitch, c.rowPitch);
        EXPECT_EQ(image.rect.left, 0);
        EXPECT_EQ(image.rect.top, 0);
        EXPECT_EQ(image.rect.right, LONG(w));
        EXPECT_EQ(image.rect.bottom, LONG(h));
        EXPECT_EQ(image.palette != nullptr, c.bitCount <= 8);
        // Counts the pixel bytes of a row without its padding. A 24-bit row of 3 pixels has 9 such
        // bytes in a pitch of 12, and the 3 padding bytes are not compared.
        const uint32_t rowBytes = c.bitCount <= 8 ? w : w * c.bitCount / 8;
        EXPECT_EQ(RowsOf(image, rowBytes), ExpectedRows(values, c.bitCount));

        // File rows can be used as they are only if they already run top to bottom and hold at
        // least a byte per pixel. The top-down 1-bit case fails the second condition, so it gets
        // its own buffer like the bottom-up ones.
        const bool inPlace = c.height < 0 && c.bitCount >= 8;
        EXPECT_EQ(image.ownsBits, inPlace ? 0u : 1u);
        if (inPlace) {
            // A table entry takes 4 bytes, so for the 8-bit top-down case the pixels start at 56 +
            // 256 * 4 = 1080.
            EXPECT_EQ(image.bits, file.data() + c.headerSize + fields.colorTable.size() * 4);
        }
    }
}

// Besides the colours, this pins where the pixels are looked for. With 300 colours used the
// palette keeps 256, yet the pixels start 1200 bytes after the header; a decoder that skipped only
// 256 entries would read table bytes as indices.
TEST(DecodeDib, PaletteFromTheColourTable) {
    struct PaletteCase {
        uint16_t bitCount;
        uint32_t colorsUsed;
        uint32_t tableEntries;  // entries written; the pixels follow them all
        uint32_t fromFile;      // palette entries that come from the file
    };
    const PaletteCase cases[] = {
        {8, 16, 16, 16},    // pixels start 64 bytes after the header
        {8, 0, 256, 256},   // colours used 0 means all 2^8
        {1, 0, 2, 2},
        {4, 3, 3, 3},
        {8, 300, 300, 256},  // more than 256 colours used: the first 256 are kept
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, colours used " << c.colorsUsed);
        DibFields fields;
        fields.width = 2;
        fields.height = 1;
        fields.bitCount = c.bitCount;
        fields.colorsUsed = c.colorsUsed;
        // Entry i is (i, 255 - i, i / 2) with a reserved byte that must not become alpha.
        for (uint32_t i = 0; i < c.tableEntries; ++i)
            fields.colorTable.push_back(0x7F000000u | (uint32_t(uint8_t(i)) << 16) | (uint32_t(uint8_t(255 - i)) << 8) |
                                      uint8_t(i / 2));
        // The indices 1 and 0 fit every bit count in the table and differ, so a wrong pixel offset
        // is likely to show in the final row check.
        fields.pixels = PackDibRows({1, 0}, 2, 1, c.bitCount, false);
        const HeapFile file(WriteDib(fields));

        DecodedImage image;
        ASSERT_EQ(DecodeDib(image, file.data(), file.size()), S_OK);
        ASSERT_NE(image.palette, nullptr);
        EXPECT_EQ(image.ownsPalette, 1u);
        // The palette has 256 entries whatever the bit count, so the loop also covers those the
        // file does not supply. In the 4-bit case with 3 colours, entries 3 to 255 must be filled
        // in by the decoder.
        for (uint32_t i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = image.palette[i];
            if (i < c.fromFile) {
                EXPECT_EQ(e.peRed, uint8_t(i)) << i;
                EXPECT_EQ(e.peGreen, uint8_t(255 - i)) << i;
                EXPECT_EQ(e.peBlue, uint8_t(i / 2)) << i;
            } else {
                // The bitwise AND is 255 only when all three channels are 255, so the entries not
                // in the file must be white.
                EXPECT_EQ(e.peRed & e.peGreen & e.peBlue, 255) << i;
            }
            // Direct3D 8 keeps a palette entry's alpha in peFlags. It must be opaque here although
            // the table's reserved byte is 0x7F.
            EXPECT_EQ(e.peFlags, 255) << i;
        }
        EXPECT_EQ(RowsOf(image, 2), (Bytes{1, 0}));
    }
}

// Builds an RLE DIB of the given size over a stream; the expected rows are top row first.
struct RleCase {
    const char* name;
    uint32_t compression;
    int32_t width, height;
    // Raw run-length bytes. A non-zero first byte is a run count with its value; after a zero, 0
    // ends the line, 1 ends the bitmap, 2 is a delta with a right and an up step, and 3 or more
    // starts an absolute run.
    Bytes stream;
    // The stream fills the image from the bottom up, so the last row listed here is the first one
    // decoded.
    std::vector<Bytes> rows;
};

// Pixels that a stream skips keep index 0. In the 4x4 delta case, 1,1 writes one pixel at the
// bottom left, the delta 1,2 moves from column 1 to column 2 and up two rows, 1,3 writes there,
// and the end of line goes to column 0 of the row above that, where 2,4 writes two pixels.
TEST(DecodeDib, RunLengthStreams) {
    // An absolute run is padded to an even number of bytes. In RLE4, 5 pixels need 3 bytes and
    // take 4, 9 need 5 and take 6, and 3 need 2 and take no padding. A decoder that missed the
    // padding would read the next pair one byte off. In the truncated case only 2 of the 4
    // promised bytes exist, and none of them is written.
    const RleCase cases[] = {
        {"RLE8 runs, end of line and end of bitmap", BI_RLE8, 4, 2,
         {3, 7, 0, 0, 2, 9, 0, 1},
         {{9, 9, 0, 0}, {7, 7, 7, 0}}},
        {"RLE8 absolute run of 3 is padded to even", BI_RLE8, 4, 2,
         {0, 3, 1, 2, 3, 0xEE, 1, 5, 0, 0, 4, 6},
         {{6, 6, 6, 6}, {1, 2, 3, 5}}},
        {"RLE8 end of line after a delta continues above the delta's target", BI_RLE8, 4, 4,
         {1, 1, 0, 2, 1, 2, 1, 3, 0, 0, 2, 4, 0, 1},
         {{4, 4, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}},
        {"RLE8 run past the row end is clipped, not wrapped", BI_RLE8, 3, 2,
         {5, 8, 0, 0, 1, 2},
         {{2, 0, 0}, {8, 8, 8}}},
        {"RLE8 absolute run past the row end is clipped", BI_RLE8, 2, 1,
         {0, 4, 1, 2, 3, 4},
         {{1, 2}}},
        {"RLE8 delta past the right edge drops the rest of the row", BI_RLE8, 3, 2,
         {0, 2, 200, 0, 2, 5, 0, 0, 1, 6},
         {{6, 0, 0}, {0, 0, 0}}},
        {"RLE8 delta above the top stops decoding", BI_RLE8, 2, 2,
         {1, 1, 0, 2, 0, 200, 2, 9},
         {{0, 0}, {1, 0}}},
        {"RLE8 stream ending early leaves index 0", BI_RLE8, 3, 2,
         {2, 4},
         {{0, 0, 0}, {4, 4, 0}}},
        {"RLE8 truncated absolute run stops", BI_RLE8, 3, 1,
         {1, 5, 0, 4, 1, 2},
         {{5, 0, 0}}},
        {"RLE8 end of line on the top row ends the image", BI_RLE8, 2, 1,
         {1, 3, 0, 0, 2, 7},
         {{3, 0}}},
        {"RLE4 run alternates high and low nibbles", BI_RLE4, 5, 1,
         {5, 0x1A, 0, 1},
         {{1, 10, 1, 10, 1}}},
        {"RLE4 absolute run of 5 takes 4 bytes", BI_RLE4, 6, 1,
         {0, 5, 0x12, 0x34, 0x5F, 0xFF, 1, 0x70},
         {{1, 2, 3, 4, 5, 7}}},
        {"RLE4 absolute run of 9 takes 6 bytes", BI_RLE4, 10, 1,
         {0, 9, 0x12, 0x34, 0x56, 0x78, 0x9F, 0xFF, 1, 0xC0},
         {{1, 2, 3, 4, 5, 6, 7, 8, 9, 12}}},
        {"RLE4 absolute run of 3 takes 2 bytes, then end of line and a delta", BI_RLE4, 4, 2,
         {0, 3, 0xAB, 0xC0, 0, 0, 0, 2, 1, 0, 1, 0xD0},
         {{0, 13, 0, 0}, {10, 11, 12, 0}}},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.name);
        DibFields fields;
        fields.width = c.width;
        fields.height = c.height;
        fields.compression = c.compression;
        fields.bitCount = c.compression == BI_RLE8 ? 8 : 4;
        // The colours do not matter here, but the table must be present at full size for the
        // stream to start where the decoder looks.
        fields.colorTable.assign(size_t(1) << fields.bitCount, 0);
        fields.pixels = c.stream;
        const HeapFile file(WriteDib(fields));

        DecodedImage image;
        ASSERT_EQ(DecodeDib(image, file.data(), file.size()), S_OK);
        EXPECT_EQ(image.format, uint32_t(D3DFMT_P8));
        EXPECT_EQ(image.ownsBits, 1u);
        // The decoded pitch is the width rounded up to a multiple of 4, so width 5 gives 8 and
        // width 10 gives 12.
        EXPECT_EQ(image.rowPitch, (uint32_t(c.width) + 3) & ~3u);
        Bytes expected;
        for (const Bytes& row : c.rows) expected.insert(expected.end(), row.begin(), row.end());
        EXPECT_EQ(RowsOf(image, uint32_t(c.width)), expected);
    }
}

// One change that turns a good image into a refused one. The edits capture nothing, which is what
// lets the lambdas convert to a plain function pointer.
struct RejectCase {
    const char* name;
    HRESULT expected;
    void (*edit)(DibFields&);
};

// Several sizes are picked to look small after 32-bit wrapping. 0x40000000 colours of 4 bytes come
// to 2^32, which wraps to 0, and a row of 0x40000001 pixels of 4 bytes wraps to 4. INT_MIN has no
// positive counterpart in 32 bits, so its height cannot simply be negated. E_NOTIMPL is kept for
// compression values above the bit-field one; the other refusals are E_FAIL.
TEST(DecodeDib, RejectsBadHeadersAndUnfillableSizes) {
    const RejectCase cases[] = {
        {"header size 39", E_FAIL, [](DibFields& s) { s.headerSize = 39; }},
        {"core header size 12", E_FAIL, [](DibFields& s) { s.headerSize = 12; }},
        {"colour table past the end", E_FAIL, [](DibFields& s) { s.colorsUsed = 300; }},
        {"colours used that would wrap", E_FAIL, [](DibFields& s) { s.colorsUsed = 0x40000000; }},
        {"planes 0", E_FAIL, [](DibFields& s) { s.planes = 0; }},
        {"planes 2", E_FAIL, [](DibFields& s) { s.planes = 2; }},
        {"bit count 2", E_FAIL, [](DibFields& s) { s.bitCount = 2; }},
        {"bit count 0", E_FAIL, [](DibFields& s) { s.bitCount = 0; }},
        {"top-down RLE8", E_FAIL, [](DibFields& s) { s.compression = BI_RLE8; s.height = -2; }},
        {"RLE8 with 4 bits", E_FAIL,
         [](DibFields& s) { s.compression = BI_RLE8, s.bitCount = 4, s.colorTable.assign(16, 0); }},
        {"RLE4 with 8 bits", E_FAIL,
         [](DibFields& s) { s.compression = BI_RLE4, s.bitCount = 8, s.colorTable.assign(256, 0); }},
        {"RLE4 with 24 bits", E_FAIL, [](DibFields& s) { s.compression = BI_RLE4; s.bitCount = 24; }},
        {"bit fields in a 40-byte header", E_FAIL, [](DibFields& s) { s.compression = BI_BITFIELDS; s.bitCount = 16; }},
        {"bit fields in a 56-byte header", E_FAIL,
         [](DibFields& s) {
             s.compression = BI_BITFIELDS;
             s.bitCount = 16;
             // These are the R5G6B5 masks that the layout test accepts with a 108-byte header, so
             // it is the header size that must cause the refusal.
             s.headerSize = 56;
             s.masks[0] = 0xF800, s.masks[1] = 0x7E0, s.masks[2] = 0x1F;
         }},
        {"565 masks with an alpha mask", E_FAIL,
         [](DibFields& s) {
             s.compression = BI_BITFIELDS;
             s.bitCount = 16;
             s.headerSize = 108;
             // The three colour masks alone would be R5G6B5. The added alpha mask must make the
             // match fail, not be ignored.
             s.masks[0] = 0xF800, s.masks[1] = 0x7E0, s.masks[2] = 0x1F, s.masks[3] = 0xFF;
         }},
        {"24-bit masks on 32-bit pixels swapped", E_FAIL,
         [](DibFields& s) {
             s.compression = BI_BITFIELDS;
             s.bitCount = 32;
             s.headerSize = 108;
             // Red and blue are exchanged compared with X8R8G8B8. Accepting this as the nearest
             // format would swap the channels on screen.
             s.masks[0] = 0xFF, s.masks[1] = 0xFF00, s.masks[2] = 0xFF0000;
         }},
        {"BI_JPEG", E_NOTIMPL, [](DibFields& s) { s.compression = 4; }},
        {"BI_PNG", E_NOTIMPL, [](DibFields& s) { s.compression = 5; }},
        {"compression 6", E_NOTIMPL, [](DibFields& s) { s.compression = 6; }},
        {"width 0", E_FAIL, [](DibFields& s) { s.width = 0; }},
        {"width -1", E_FAIL, [](DibFields& s) { s.width = -1; }},
        {"height 0", E_FAIL, [](DibFields& s) { s.height = 0; }},
        {"height INT_MIN", E_FAIL, [](DibFields& s) { s.height = INT_MIN; }},
        {"row pitch wraps in 32 bits", E_FAIL, [](DibFields& s) { s.bitCount = 32, s.width = 0x40000001; }},
        {"huge image", E_FAIL,
         [](DibFields& s) { s.bitCount = 8, s.width = INT_MAX, s.height = INT_MAX, s.colorTable.assign(256, 0); }},
        {"bottom-up rows missing", E_FAIL, [](DibFields& s) { s.height = 3; }},
        {"top-down rows missing", E_FAIL, [](DibFields& s) { s.height = -3; }},
        {"top-down last row short", E_FAIL, [](DibFields& s) { s.height = -2, s.pixels.resize(4 + 2); }},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        DibFields fields;  // a 24-bit 1x2 image, fine before the edit
        fields.width = 1;
        fields.height = 2;
        fields.pixels = PackDibRows({0x112233, 0x445566}, 1, 2, 24, false);
        c.edit(fields);
        const HeapFile file(WriteDib(fields));
        DecodedImage image;
        // The counter is read after the file and the image exist, so what the decoder allocates is
        // the only thing that can move it before the second reading.
        const uint64_t allocations = AllocationCount();
        EXPECT_EQ(DecodeDib(image, file.data(), file.size()), c.expected);
        EXPECT_EQ(AllocationCount(), allocations);  // refused before anything is allocated
    }
}

// The escapes let a short stream describe a large image: an end of bitmap, early ends of line
// and deltas leave pixels at index 0. Only the pixel budget limits such an image.
TEST(DecodeDib, SparseRunLengthStreamsDecode) {
    // The offsets count from the top while the stream counts from the bottom. In the RLE8 case the
    // two deltas add up to column 60 and 60 rows up, which is row 539 from the top, so the pixel
    // lies at 539 * 600 + 60 = 323460.
    const struct {
        const char* name;
        uint32_t compression;
        Bytes stream;
        size_t written;  // offset of the one written pixel in the top-down output, or SIZE_MAX
    } cases[] = {
        {"RLE8 end of bitmap only", BI_RLE8, {0, 1}, SIZE_MAX},
        {"RLE4 end of bitmap only", BI_RLE4, {0, 1}, SIZE_MAX},
        {"RLE8 empty stream", BI_RLE8, {}, SIZE_MAX},
        // Deltas of 255 columns and rows skip most of the image, then one pixel of index 7.
        {"RLE8 deltas over most of the image", BI_RLE8, {0, 2, 40, 50, 0, 2, 20, 10, 1, 7, 0, 1},
         size_t(600 - 1 - 60) * 600 + 60},
        {"RLE4 a delta, then one pixel", BI_RLE4, {0, 2, 255, 255, 1, 0x70, 0, 1}, size_t(600 - 1 - 255) * 600 + 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DibFields fields;
        fields.width = 600, fields.height = 600, fields.compression = c.compression;
        fields.bitCount = c.compression == BI_RLE8 ? 8 : 4;
        fields.colorTable.assign(size_t(1) << fields.bitCount, 0);
        fields.pixels = c.stream;
        const HeapFile file(WriteDib(fields));
        DecodedImage image;
        ASSERT_EQ(DecodeDib(image, file.data(), file.size()), S_OK);
        // Width 600 is already a multiple of 4, so the rows have no padding and the whole buffer
        // can be compared as one block below.
        ASSERT_EQ(image.rowPitch, 600u);
        Bytes expected(600 * 600, 0);
        if (c.written != SIZE_MAX) expected[c.written] = 7;
        EXPECT_EQ(Bytes(image.bits, image.bits + expected.size()), expected);
    }
}

// The budget counts output pixels and refuses before anything is allocated; exactly at the
// budget is allowed. Uncompressed data too short for its size is malformed first.
TEST(DecodeDib, PixelBudget) {
    DibFields rle;
    rle.width = 64, rle.height = 64, rle.compression = BI_RLE8, rle.bitCount = 8;
    // Two bytes of stream, just an end of bitmap, describe 4096 output pixels. The length of the
    // data therefore puts no bound on the output size.
    rle.colorTable.assign(256, 0), rle.pixels = {0, 1};
    const HeapFile rleFile(WriteDib(rle));
    DibFields rgb;
    // A top-down 32-bit image is used in place and needs no pixel buffer, yet the budget must
    // still apply to it.
    rgb.width = 64, rgb.height = -64, rgb.bitCount = 32, rgb.pixels.assign(64 * 64 * 4, 9);
    const HeapFile rgbFile(WriteDib(rgb));
    DibFields shortRgb = rgb;
    // Leaves 100 of the 16384 pixel bytes that the header calls for.
    shortRgb.pixels.resize(100);
    const HeapFile shortFile(WriteDib(shortRgb));
    DecodeOptions limits;
    for (const HeapFile* file : {&rleFile, &rgbFile}) {
        limits.maxPixels = 64 * 64;
        DecodedImage fits;
        EXPECT_EQ(DecodeDib(fits, file->data(), file->size(), limits), S_OK);
        limits.maxPixels = 64 * 64 - 1;
        DecodedImage over;
        const uint64_t allocations = AllocationCount();
        EXPECT_EQ(DecodeDib(over, file->data(), file->size(), limits), E_OUTOFMEMORY);
        EXPECT_EQ(AllocationCount(), allocations);
    }
    DecodedImage malformed;
    // The limit is still 4095 from the loop, so this image is both over budget and too short.
    // E_FAIL instead of E_OUTOFMEMORY shows that the length is checked first.
    EXPECT_EQ(DecodeDib(malformed, shortFile.data(), shortFile.size(), limits), E_FAIL);
}

TEST(DecodeDib, ExactDataIsEnough) {
    // The last row of a file may lack its padding; a run-length pair writes up to 255 pixels.
    DibFields topDown;
    topDown.width = 1;
    topDown.height = -2;
    // The first row has its padding byte and the last does not, which makes 7 bytes for a stride
    // of 4. One byte less is refused in the rejection test above.
    topDown.pixels = {1, 2, 3, 0, 4, 5, 6};
    HeapFile file(WriteDib(topDown));
    DecodedImage image;
    ASSERT_EQ(DecodeDib(image, file.data(), file.size()), S_OK);
    EXPECT_EQ(RowsOf(image, 3), (Bytes{1, 2, 3, 4, 5, 6}));

    DibFields rle;
    // The width is exactly two runs of 255, so 4 stream bytes fill the row without an
    // end-of-bitmap mark. The first and last pixels then show that both runs were applied in full.
    rle.compression = BI_RLE8, rle.bitCount = 8, rle.width = 510, rle.height = 1;
    rle.colorTable.assign(256, 0);
    rle.pixels = {255, 1, 255, 2};
    HeapFile rleFile(WriteDib(rle));
    DecodedImage rleImage;
    ASSERT_EQ(DecodeDib(rleImage, rleFile.data(), rleFile.size()), S_OK);
    EXPECT_EQ(rleImage.bits[0], 1);
    EXPECT_EQ(rleImage.bits[509], 2);
}

// DecodeBmp checks the 14-byte file header and leaves the rest to the DIB rules, so only the
// header's own failures are tried here.
TEST(DecodeBmp, FileHeaderChecksThenTheDib) {
    DibFields fields;
    fields.width = 2;
    fields.height = 1;
    fields.pixels = PackDibRows({0x010203, 0x040506}, 2, 1, 24, false);
    const Bytes bmp = WriteBmp(fields);

    {
        const HeapFile file(bmp);
        DecodedImage image;
        ASSERT_EQ(DecodeBmp(image, file.data(), file.size()), S_OK);
        EXPECT_EQ(image.format, uint32_t(D3DFMT_R8G8B8));
        EXPECT_EQ(RowsOf(image, 6), (Bytes{3, 2, 1, 6, 5, 4}));
    }
    Bytes trailing = bmp;  // a size field below the data size is fine
    trailing.push_back(0);
    Bytes wrongMagic = bmp;
    wrongMagic[1] = 'A';
    Bytes sizeTooLarge = bmp;
    // Offset 2 is the low byte of the file size field. Adding 1 makes the field claim one byte
    // more than there is, the smallest excess that must be refused.
    sizeTooLarge[2] += 1;
    const struct {
        const char* name;
        Bytes file;
        HRESULT expected;
    } cases[] = {
        {"trailing bytes", trailing, S_OK},
        {"wrong magic", wrongMagic, E_FAIL},
        {"file size field above the data size", sizeTooLarge, E_FAIL},
        {"13 bytes", Bytes(bmp.begin(), bmp.begin() + 13), E_FAIL},
        {"no DIB behind it", Bytes{'B', 'M', 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeapFile file(c.file);
        DecodedImage image;
        EXPECT_EQ(DecodeBmp(image, file.data(), file.size()), c.expected);
    }
}

// The image is 4-bit and bottom-up, so it needs both a palette and a pixel buffer of its own. That
// gives two separate places for an allocation to fail.
TEST(DecodeDib, AllocationFailuresAreReportedAndLeaveOnlyOwnedBuffers) {
    DibFields fields;
    fields.width = 3;
    fields.height = 2;
    fields.bitCount = 4;
    fields.colorTable.assign(16, 0);
    fields.pixels = PackDibRows({1, 2, 3, 4, 5, 6}, 3, 2, 4, false);
    const HeapFile file(WriteDib(fields));
    for (uint64_t n : {1, 2}) {  // the palette, then the pixels
        DecodedImage image;
        FailAllocationAfter(n);
        EXPECT_EQ(DecodeDib(image, file.data(), file.size()), E_OUTOFMEMORY) << n;
        // The forced failure is cleared before the next round, so it cannot hit an allocation
        // outside the call under test.
        FailAllocationAfter(0);
        // When the second allocation fails, the palette already exists and must stay marked as
        // owned, or nothing would release it. When the first fails, there is nothing to own.
        EXPECT_EQ(image.ownsPalette, n == 2 ? 1u : 0u);
        EXPECT_EQ(image.bits, nullptr);
    }
}

}  // namespace
}  // namespace texload::test
