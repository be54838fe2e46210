/*
 * Builds small TGA files in memory and checks what DecodeTga makes of them: result code, format,
 * rows, palette and ownership. The tests fill a TgaFields, let WriteTga turn it into bytes, and
 * decode from a HeapFile into a fresh DecodedImage. Valid cases are compared with tables listed
 * top row first; the others expect E_FAIL, or E_OUTOFMEMORY when an allocation is made to fail.
 * The file has to outlive the image, because a decode in place leaves image.bits pointing into the
 * file's buffer.
 */
#include <gtest/gtest.h>

#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode_fixtures.h"

namespace texload::test {
namespace {

// Pixel i of a 24-bit image: bytes (i, 10 + i, 20 + i).
Bytes Pixels24(std::initializer_list<int> order) {
    Bytes out;
    // The three bytes of a pixel differ, so a swapped channel order fails the comparison just as a
    // swapped pixel order does.
    for (int i : order) out.insert(out.end(), {uint8_t(i), uint8_t(10 + i), uint8_t(20 + i)});
    return out;
}

TEST(DecodeTga, OriginCornersUncompressedAndRunLength) {
    // A 3x2 image whose file pixels are 0 to 5 in file order; the output is listed top row first.
    const struct {
        // Bit 0x20 means the file's first row is the top one, bit 0x10 that its rows run right to
        // left. With 0x10 the file row 0, 1, 2 is the bottom row and reads 2, 1, 0, so the output
        // starts with 5, 4, 3.
        uint8_t descriptor;
        std::initializer_list<int> output;
    } cases[] = {
        {0x00, {3, 4, 5, 0, 1, 2}},  // bottom-left: rows reversed
        {0x10, {5, 4, 3, 2, 1, 0}},  // bottom-right
        {0x20, {0, 1, 2, 3, 4, 5}},  // top-left
        {0x30, {2, 1, 0, 5, 4, 3}},  // top-right
        {0x2F, {0, 1, 2, 3, 4, 5}},  // attribute bits are not read
        {0xC0, {3, 4, 5, 0, 1, 2}},  // nor the interleave bits
    };
    const Bytes filePixels = Pixels24({0, 1, 2, 3, 4, 5});
    for (const auto& c : cases) {
        for (bool rle : {false, true}) {
            SCOPED_TRACE(testing::Message() << "descriptor " << int(c.descriptor) << (rle ? " RLE" : ""));
            TgaFields fields;
            // The three ID bytes and the six map bytes move the pixels away from the end of the
            // header, so a decoder that fails to skip either field reads wrong pixels.
            fields.id = {'a', 'b', 'c'};
            fields.colorMapType = 1;  // a true-colour image's map is skipped
            fields.mapLength = 2;
            fields.entrySize = 24;
            fields.colorMap = Bytes(6, 0x55);
            // Type 10 is type 2 with the run-length bit 8 added. The depth is left at the default
            // of TgaFields, which the 24-bit expectations below depend on.
            fields.imageType = rle ? 10 : 2;
            fields.width = 3;
            fields.height = 2;
            fields.descriptor = c.descriptor;
            fields.pixels = rle ? EncodeTgaRle(filePixels, 3) : filePixels;
            const HeapFile file(WriteTga(fields));

            DecodedImage image;
            ASSERT_EQ(DecodeTga(image, file.data(), file.size()), S_OK);
            EXPECT_EQ(image.format, uint32_t(D3DFMT_R8G8B8));
            // 3 pixels of 3 bytes, with no padding at the end of a row.
            EXPECT_EQ(image.rowPitch, 9u);
            EXPECT_EQ(image.rect.right, 3);
            EXPECT_EQ(image.rect.bottom, 2);
            EXPECT_EQ(image.palette, nullptr);
            EXPECT_EQ(RowsOf(image, 9), Pixels24(c.output));
            // The file's bytes can serve as the output only when they are uncompressed and already
            // top row first, left to right. Descriptor 0x2F qualifies because the mask drops its
            // low four bits; 0x30 does not, since its rows are mirrored.
            const bool inPlace = !rle && (c.descriptor & 0x30) == 0x20;
            EXPECT_EQ(image.ownsBits, inPlace ? 0u : 1u);
            if (inPlace) {
                // The pixels start after the 18-byte header, the 3-byte ID and the 6-byte map, at
                // offset 27.
                EXPECT_EQ(image.bits, file.data() + 18 + 3 + 6);
            }
        }
    }
}

// One row per combination of image type, depth and colour map, each written as a complete 2x1 file
// so that a rejected row fails for its header fields and not for lack of data.
TEST(DecodeTga, FormatsByImageTypeAndDepth) {
    const struct {
        uint8_t imageType, depth, mapType, entrySize;
        HRESULT expected;
        D3DFORMAT format;
    } cases[] = {
        {1, 8, 1, 24, S_OK, D3DFMT_P8},
        {9, 8, 1, 32, S_OK, D3DFMT_P8},
        {2, 15, 0, 0, S_OK, D3DFMT_X1R5G5B5},
        {2, 16, 0, 0, S_OK, D3DFMT_A1R5G5B5},
        {10, 16, 0, 0, S_OK, D3DFMT_A1R5G5B5},
        {2, 24, 0, 0, S_OK, D3DFMT_R8G8B8},
        {2, 32, 0, 0, S_OK, D3DFMT_A8R8G8B8},
        {10, 32, 0, 0, S_OK, D3DFMT_A8R8G8B8},
        {3, 8, 0, 0, S_OK, D3DFMT_L8},
        {11, 8, 1, 16, S_OK, D3DFMT_L8},  // a grey image's map is skipped
        {3, 16, 0, 0, E_FAIL, D3DFMT_UNKNOWN},
        {2, 8, 0, 0, E_FAIL, D3DFMT_UNKNOWN},
        {1, 8, 0, 0, E_FAIL, D3DFMT_UNKNOWN},   // colour-mapped without a map
        {1, 16, 1, 24, E_FAIL, D3DFMT_UNKNOWN},
        {2, 24, 1, 8, E_FAIL, D3DFMT_UNKNOWN},  // entry sizes 15, 16, 24 and 32 only
        {0, 8, 0, 0, E_FAIL, D3DFMT_UNKNOWN},   // no image data
        {8, 8, 0, 0, E_FAIL, D3DFMT_UNKNOWN},
        {4, 8, 0, 0, E_FAIL, D3DFMT_UNKNOWN},   // bits outside 0x0B
        {0x12, 24, 0, 0, E_FAIL, D3DFMT_UNKNOWN},
        {2, 24, 2, 0, E_FAIL, D3DFMT_UNKNOWN},  // colour map type 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.imageType) << " depth " << int(c.depth) << " map "
                                        << int(c.mapType) << "/" << int(c.entrySize));
        // Rounded up to whole bytes: depth 15 gives 22 / 8 = 2.
        const uint32_t pixelBytes = (c.depth + 7u) / 8u;
        TgaFields fields;
        fields.imageType = c.imageType;
        fields.depth = c.depth;
        fields.colorMapType = c.mapType;
        fields.entrySize = c.entrySize;
        fields.mapLength = c.mapType ? 2 : 0;
        // Two entries, each rounded up to whole bytes: 16-bit entries take 4 bytes and 24-bit ones
        // 6. Without a map both the length and the data are empty.
        fields.colorMap = Bytes(size_t(fields.mapLength) * ((c.entrySize + 7u) / 8u), 0);
        fields.width = 2;
        fields.height = 1;
        fields.descriptor = 0x20;
        const Bytes pixels(2 * pixelBytes, 1);
        // Bit 8 of the image type selects run-length data, so types 9, 10 and 11 get packets, and
        // so does the invalid type 8.
        fields.pixels = (c.imageType & 8) ? EncodeTgaRle(pixels, pixelBytes) : pixels;
        const HeapFile file(WriteTga(fields));

        DecodedImage image;
        ASSERT_EQ(DecodeTga(image, file.data(), file.size()), c.expected);
        if (c.expected != S_OK) continue;
        EXPECT_EQ(image.format, uint32_t(c.format));
        EXPECT_EQ(image.rowPitch, 2 * pixelBytes);
        // Only colour-mapped images get a palette; the type 11 row has a map in its file and must
        // still come out without one.
        EXPECT_EQ(image.palette != nullptr, c.format == D3DFMT_P8);
    }
}

// The packets are written by hand here, because these cases need runs that cross rows, overshoot
// the image or stop short.
TEST(DecodeTga, RunLengthPackets) {
    const Bytes p = {1, 2, 3, 4}, q = {5, 6, 7, 8}, r = {9, 10, 11, 12};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    const struct {
        const char* name;
        uint16_t width, height;
        // A packet starts with a header byte: the top bit marks a run, and the low seven bits hold
        // the pixel count minus one. So 0x84 repeats one pixel 5 times, filling two rows of a 2x3
        // image and half of the third, and 0xFF repeats it 128 times.
        Bytes packets;
        HRESULT expected;
        Bytes output;  // top row first
    } cases[] = {
        {"run 0x83 writes 4 pixels, raw 0x01 takes 2", 6, 1, cat({{0x83}, p, {0x01}, q, r}), S_OK,
         cat({p, p, p, p, q, r})},
        {"a run continues on the next row", 2, 3, cat({{0x84}, p, {0x00}, q}), S_OK, cat({p, p, p, p, p, q})},
        {"a raw packet continues on the next row", 1, 3, cat({{0x02}, p, q, r}), S_OK, cat({p, q, r})},
        {"a run past the last pixel is dropped", 2, 1, cat({{0xFF}, p}), S_OK, cat({p, p})},
        {"a raw packet past the last pixel needs no more data", 2, 1, cat({{0x03}, p, q}), S_OK, cat({p, q})},
        {"packets end before the image", 2, 1, cat({{0x00}, p}), E_FAIL, {}},
        {"run without its pixel", 2, 1, cat({{0x80}}), E_FAIL, {}},
        {"run with a short pixel", 2, 1, cat({{0x81}, {1, 2, 3}}), E_FAIL, {}},
        {"raw packet ends early", 2, 1, cat({{0x01}, p, {5, 6}}), E_FAIL, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TgaFields fields;
        fields.imageType = 10;
        fields.depth = 32;
        fields.width = c.width;
        fields.height = c.height;
        // Top-left origin, so the output order is the packet order and no flip hides a mistake in
        // the packets.
        fields.descriptor = 0x28;
        fields.pixels = c.packets;
        const HeapFile file(WriteTga(fields));
        DecodedImage image;
        ASSERT_EQ(DecodeTga(image, file.data(), file.size()), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(RowsOf(image, c.width * 4u), c.output);
        }
    }
}

TEST(DecodeTga, ColourMapEntriesBecomeThePalette) {
    const struct {
        uint8_t entrySize;
        // Entries of 15 and 16 bits are little-endian with blue in the low five bits; wider ones
        // store blue first. The bytes 0x10, 0x42 make 0x4210: three channels of 16, each widened
        // to 16 * 8 + 16 / 4 = 132, with bit 15 clear.
        Bytes entry;
        // peFlags carries the alpha: bit 15 of a 16-bit entry, the fourth byte of a 32-bit one,
        // and 255 for 15 and 24 bits.
        PALETTEENTRY expected;
    } cases[] = {
        {16, {0xFF, 0x7F}, {255, 255, 255, 0}},
        {16, {0x00, 0x80}, {0, 0, 0, 255}},
        {16, {0x10, 0x42}, {132, 132, 132, 0}},  // 5-bit 16 widens to 132
        {15, {0xFF, 0x7F}, {255, 255, 255, 255}},
        {15, {0x1F, 0x00}, {0, 0, 255, 255}},
        {24, {1, 2, 3}, {3, 2, 1, 255}},
        {32, {1, 2, 3, 4}, {3, 2, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.entrySize) << "-bit entry");
        // Entries 246 to 255 are defined (entry 250 by the case); 0 to 245 stay opaque white.
        TgaFields fields;
        fields.colorMapType = 1;
        fields.imageType = 1;
        fields.depth = 8;
        // 246 + 10 = 256, so the map ends exactly on the last palette entry, the highest range
        // that is accepted.
        fields.firstEntry = 246;
        fields.mapLength = 10;
        fields.entrySize = c.entrySize;
        // These entries are present in the file as zero bytes; they are not the ones the file
        // leaves out.
        const Bytes undefined(c.entry.size(), 0);
        for (int k = 0; k < 10; ++k) {
            const Bytes& entry = k == 4 ? c.entry : undefined;
            fields.colorMap.insert(fields.colorMap.end(), entry.begin(), entry.end());
        }
        fields.width = 2;
        fields.height = 1;
        fields.descriptor = 0x20;
        // Index 7 lies below the first entry of the map, and the image must still decode.
        fields.pixels = {250, 7};
        const HeapFile file(WriteTga(fields));
        DecodedImage image;
        ASSERT_EQ(DecodeTga(image, file.data(), file.size()), S_OK);
        ASSERT_NE(image.palette, nullptr);
        EXPECT_EQ(image.ownsPalette, 1u);
        const PALETTEENTRY& e = image.palette[250];
        EXPECT_EQ(e.peRed, c.expected.peRed);
        EXPECT_EQ(e.peGreen, c.expected.peGreen);
        EXPECT_EQ(e.peBlue, c.expected.peBlue);
        EXPECT_EQ(e.peFlags, c.expected.peFlags);
        // The AND of the four bytes is 255 only if each of them is 255, so one check covers colour
        // and alpha of the last entry before the map.
        EXPECT_EQ(image.palette[245].peRed & image.palette[245].peGreen & image.palette[245].peBlue &
                      image.palette[245].peFlags,
                  255);
        EXPECT_EQ(image.palette[0].peFlags, 255);
        EXPECT_EQ(image.palette[246].peRed, 0);  // defined by the file as zeros
        EXPECT_EQ(RowsOf(image, 2), (Bytes{250, 7}));
    }
}

TEST(DecodeTga, RejectsImplausibleAndShortFiles) {
    const struct {
        const char* name;
        void (*edit)(TgaFields&);
        // Cut off after writing, so the header still promises the full data. In the first case the
        // pixels are cleared as well, which leaves the 18-byte header less one byte.
        size_t dropBytes;  // removed from the end of the written file
    } cases[] = {
        {"17 bytes", [](TgaFields& s) { s.pixels.clear(); }, 1},
        {"width 0", [](TgaFields& s) { s.width = 0; }, 0},
        {"height 0", [](TgaFields& s) { s.height = 0; }, 0},
        {"ID field past the data", [](TgaFields& s) { s.id.assign(10, 0), s.pixels.clear(); }, 1},
        {"colour map past the data, counted even without a map", [](TgaFields& s) { s.mapLength = 4, s.entrySize = 24; },
         0},
        {"map entries beyond 256", [](TgaFields& s) {
             // Entries 250 to 259 would run four past the end of the palette, although the 30 map
             // bytes they need are present.
             s.colorMapType = 1, s.imageType = 1, s.depth = 8, s.entrySize = 24;
             s.firstEntry = 250, s.mapLength = 10, s.colorMap.assign(30, 0), s.pixels = {0, 0};
         }, 0},
        {"one pixel byte missing", [](TgaFields&) {}, 1},
        {"one pixel byte missing, top-left in place", [](TgaFields& s) { s.descriptor = 0x20; }, 1},
        // 65535 x 32769 x 2 is 131534 modulo 2^32: a 32-bit size would accept this file.
        {"size that wraps in 32 bits", [](TgaFields& s) {
             s.width = 65535, s.height = 32769, s.depth = 16, s.descriptor = 0x20;
             s.pixels.assign(131534, 0);
         }, 0},
        {"run-length data that cannot fill the image", [](TgaFields& s) {
             // The header asks for 4294836225 pixels, so the decoder has to weigh the data length
             // against the image size before it requests a buffer.
             s.imageType = 10, s.depth = 32, s.width = 65535, s.height = 65535;
             s.pixels.assign(2000, 0xFF);  // 400 run packets: 51200 pixels at most
         }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TgaFields fields;  // a 2x1 24-bit uncompressed image, fine before the edit
        fields.width = 2;
        fields.height = 1;
        fields.pixels = Pixels24({0, 1});
        c.edit(fields);
        Bytes bytes = WriteTga(fields);
        bytes.resize(bytes.size() - c.dropBytes);
        const HeapFile file(bytes);
        DecodedImage image;
        // Read after the file is built, so that building it cannot count towards the difference.
        const uint64_t allocations = AllocationCount();
        EXPECT_EQ(DecodeTga(image, file.data(), file.size()), E_FAIL);
        EXPECT_EQ(AllocationCount(), allocations);  // refused before anything is allocated
    }
}

TEST(DecodeTga, AllocationFailuresAreReportedAndLeaveOnlyOwnedBuffers) {
    TgaFields fields;
    // A colour-mapped run-length image needs two buffers, one for the palette and one for the
    // unpacked pixels, which gives two points of failure.
    fields.colorMapType = 1, fields.imageType = 9, fields.depth = 8, fields.entrySize = 24;
    fields.mapLength = 1, fields.colorMap = {1, 2, 3};
    // 0x81 is a run of 2 pixels, which fills the 2x1 image with index 0.
    fields.width = 2, fields.height = 1, fields.pixels = {0x81, 0};
    const HeapFile file(WriteTga(fields));
    for (uint64_t n : {1, 2}) {  // the palette, then the pixels
        DecodedImage image;
        FailAllocationAfter(n);
        EXPECT_EQ(DecodeTga(image, file.data(), file.size()), E_OUTOFMEMORY) << n;
        // Switched off straight after the decode, so that nothing later runs with the failure
        // still armed.
        FailAllocationAfter(0);
        // When the second allocation fails, the palette already exists and stays with the image,
        // which must be marked as its owner so that it gets freed.
        EXPECT_EQ(image.ownsPalette, n == 2 ? 1u : 0u);
        EXPECT_EQ(image.bits, nullptr);
    }
}

}  // namespace
}  // namespace texload::test
