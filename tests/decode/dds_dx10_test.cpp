// DDS files with the extended "DX10" header, and the DDS format table that the decoder and the
// writer share.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "dxt/bc_blocks.h"
#include "pixel/dds_pixel_formats.h"
#include "support/decoded_record_check.h"
#include "support/test_paths.h"

namespace texload {
namespace {

// Header fields the tests vary, with defaults for a flat 8x8 texture of one level. The format has
// no usable default, since 0 is refused.
struct Dx10Fields {
    uint32_t width = 8, height = 8, mipCount = 1;
    uint32_t dxgi = 0;
    uint32_t dimension = 3;  // two-dimensional texture
    uint32_t miscFlag = 0;   // 0x4: cube map
    uint32_t arraySize = 1;
    uint32_t alphaMode = 0;
    // This flag makes the decoder look at the four-character code, and so at the extended header.
    // One test replaces it to get a header that is read as classic.
    uint32_t pfFlags = DDPF_FOURCC;
    uint32_t rgbBits = 0;
};

// A DX10 file followed by data (bytes counting up unless given).
std::vector<uint8_t> MakeDx10(const Dx10Fields& s, const std::vector<uint8_t>& data) {
    // The 148 bytes are 4 of magic, 124 of classic header and 20 of extended header. Fields that
    // are not set below stay zero.
    std::vector<uint8_t> f(148 + data.size(), 0);
    auto put = [&](size_t at, uint32_t v) { StoreUnaligned<uint32_t>(&f[at], v); };
    put(0, 0x20534444);
    put(4, 124);
    put(8, 0x1007);
    put(12, s.height);
    put(16, s.width);
    put(28, s.mipCount);
    put(76, 32);
    put(80, s.pfFlags);
    // Written whatever the flags say, so a header without DDPF_FOURCC still carries the code and
    // shows whether the decoder respects the flag.
    put(84, MAKEFOURCC('D', 'X', '1', '0'));
    put(88, s.rgbBits);
    put(108, 0x1000);
    put(128, s.dxgi);
    put(132, s.dimension);
    put(136, s.miscFlag);
    put(140, s.arraySize);
    put(144, s.alphaMode);
    for (size_t i = 0; i < data.size(); ++i) f[148 + i] = data[i];
    return f;
}

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> d(n);
    // The multiplier 13 is odd, so the bytes repeat only after 256: 5, 18, 31 and so on.
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 13 + 5);
    return d;
}

// Decodes from an exact-size heap copy, so that a read past the end is an ASan error.
HRESULT Decode(const std::vector<uint8_t>& file, DecodedImage& image, std::unique_ptr<uint8_t[]>* keep) {
    // The caller owns the copy through keep, because an image decoded in place points into it. A
    // second call with the same keep frees the first copy, so the earlier image's pixels must not
    // be read after that. An empty file gets one byte of storage but is still passed with size 0.
    keep->reset(new uint8_t[file.size() ? file.size() : 1]);
    if (!file.empty()) std::memcpy(keep->get(), file.data(), file.size());
    return DecodeDds(image, keep->get(), uint32_t(file.size()));
}

// The two tables are parallel, and an index into one is valid for the other. Inserting a format in
// only one of them would shift the later rows and fail here.
TEST(DdsPixelFormats, RowsFollowTheFormatTable) {
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        EXPECT_EQ(DdsPixelFormats()[i].format, FormatTable()[i].format) << i;
        // Not every format has a form in DDS files, so a null result is allowed. If there is a
        // row, it must be the one at the same index and not a duplicate elsewhere.
        const DdsPixelFormat* found = FindDdsPixelFormat(FormatTable()[i].format);
        if (found) {
            EXPECT_EQ(found, &DdsPixelFormats()[i]);
        }
    }
    EXPECT_EQ(FindDdsPixelFormat(D3DFMT_P8), nullptr);
    EXPECT_EQ(FindDdsPixelFormat(D3DFMT_A8P8), nullptr);
    EXPECT_EQ(FindDdsPixelFormat(D3DFMT_UNKNOWN), nullptr);
}

// The header the writer gives each format reads back as that format, classic and extended,
// pointing into the file.
TEST(DdsPixelFormats, EveryRowReadsBack) {
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        const DdsPixelFormat& row = DdsPixelFormats()[i];
        // A row without pixel format flags has no DDS form, so there is no header to read back.
        if (row.flags == 0) continue;
        SCOPED_TRACE(i);
        const uint32_t bytes = row.fourCC ? 256 : 64 * row.rgbBits / 8;  // 8x8 with room for any layout
        std::vector<uint8_t> classic = MakeDx10({}, Counting(bytes));
        // Removing the 20 extended bytes moves the data to offset 128, where a classic file keeps
        // it.
        classic.erase(classic.begin() + 128, classic.begin() + 148);  // no extended header
        StoreUnaligned<uint32_t>(&classic[80], row.flags);
        StoreUnaligned<uint32_t>(&classic[84], row.fourCC);
        StoreUnaligned<uint32_t>(&classic[88], row.rgbBits);
        // The four masks follow the bit count at offset 88, from 92 to 104.
        for (int c = 0; c < 4; ++c) StoreUnaligned<uint32_t>(&classic[92 + 4 * c], row.masks[c]);
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        ASSERT_EQ(Decode(classic, image, &keep), S_OK);
        EXPECT_EQ(image.format, row.format);
        EXPECT_EQ(image.bits, keep.get() + 128);
        EXPECT_EQ(image.ownsBits, 0u);
        // Formats without a DXGI counterpart can only be checked with the classic header.
        if (row.dxgiFormat == DXGI_FORMAT_UNKNOWN) continue;
        Dx10Fields fields;
        fields.dxgi = row.dxgiFormat;
        // The premultiplied block formats share their DXGI number with the plain ones, and only
        // the alpha mode tells them apart: 74 gives DXT2 with mode 2 and DXT3 with mode 1.
        fields.alphaMode = row.premultiplied ? DDS_ALPHA_MODE_PREMULTIPLIED : 1;
        DecodedImage dx10;
        // This call replaces the buffer that the classic image points into, which is why that
        // image is fully checked first.
        ASSERT_EQ(Decode(MakeDx10(fields, Counting(bytes)), dx10, &keep), S_OK);
        EXPECT_EQ(dx10.format, row.format);
        EXPECT_EQ(dx10.bits, keep.get() + 148);
        EXPECT_EQ(dx10.ownsBits, 0u);
        // The formats written here have a direct match, so no conversion or sRGB note may appear.
        EXPECT_EQ(dx10.decodeFlags, 0u);
    }
}

// An sRGB variant that has a direct match is still used in place, and only a note tells that its
// encoding was dropped. A format with no match is rewritten and marked converted. The pitch
// describes the result: an 8x8 BC1 level has 2 blocks of 8 bytes per row, 16, while BC4 becomes L8
// with 8 bytes per row.
TEST(DecodeDdsDx10, FormatsAndRefusals) {
    struct {
        const char* name;
        uint32_t dxgi, alphaMode;
        HRESULT result;
        uint32_t format, notes, pitch;  // of an 8x8 level
    } const cases[] = {
        {"BC1", 71, 0, S_OK, D3DFMT_DXT1, 0, 16},
        {"BC1 sRGB", 72, 0, S_OK, D3DFMT_DXT1, DECODE_NOTE_SRGB_AS_UNORM, 16},
        {"BC2", 74, 1, S_OK, D3DFMT_DXT3, 0, 32},
        {"BC2 premultiplied", 74, 2, S_OK, D3DFMT_DXT2, 0, 32},
        {"BC2 sRGB premultiplied", 75, 2, S_OK, D3DFMT_DXT2, DECODE_NOTE_SRGB_AS_UNORM, 32},
        {"BC3", 77, 0, S_OK, D3DFMT_DXT5, 0, 32},
        {"BC3 premultiplied", 77, 2, S_OK, D3DFMT_DXT4, 0, 32},
        {"BC3 sRGB", 78, 3, S_OK, D3DFMT_DXT5, DECODE_NOTE_SRGB_AS_UNORM, 32},
        {"B8G8R8A8", 87, 0, S_OK, D3DFMT_A8R8G8B8, 0, 32},
        {"B8G8R8A8 premultiplied", 87, 2, S_OK, D3DFMT_A8R8G8B8, 0, 32},
        {"B8G8R8A8 sRGB", 91, 0, S_OK, D3DFMT_A8R8G8B8, DECODE_NOTE_SRGB_AS_UNORM, 32},
        {"B8G8R8X8", 88, 0, S_OK, D3DFMT_X8R8G8B8, 0, 32},
        {"B8G8R8X8 sRGB", 93, 0, S_OK, D3DFMT_X8R8G8B8, DECODE_NOTE_SRGB_AS_UNORM, 32},
        {"B5G6R5", 85, 0, S_OK, D3DFMT_R5G6B5, 0, 16},
        {"B5G5R5A1", 86, 0, S_OK, D3DFMT_A1R5G5B5, 0, 16},
        {"B4G4R4A4", 115, 0, S_OK, D3DFMT_A4R4G4B4, 0, 16},
        {"A8", 65, 0, S_OK, D3DFMT_A8, 0, 8},
        {"R8", 61, 0, S_OK, D3DFMT_L8, 0, 8},
        {"R8G8 signed", 51, 0, S_OK, D3DFMT_V8U8, 0, 16},
        {"R8G8B8A8 signed", 31, 0, S_OK, D3DFMT_Q8W8V8U8, 0, 32},
        {"R16G16 signed", 37, 0, S_OK, D3DFMT_V16U16, 0, 32},
        {"R8G8B8A8", 28, 0, S_OK, D3DFMT_A8R8G8B8, DECODE_NOTE_CONVERTED, 32},
        {"R8G8B8A8 sRGB", 29, 0, S_OK, D3DFMT_A8R8G8B8, DECODE_NOTE_CONVERTED | DECODE_NOTE_SRGB_AS_UNORM, 32},
        {"R10G10B10A2", 24, 0, S_OK, D3DFMT_A8R8G8B8, DECODE_NOTE_CONVERTED, 32},
        {"BC4", 80, 0, S_OK, D3DFMT_L8, DECODE_NOTE_CONVERTED, 8},
        {"BC4 signed", 81, 0, S_OK, D3DFMT_V8U8, DECODE_NOTE_CONVERTED, 16},
        {"BC5", 83, 0, S_OK, D3DFMT_A8R8G8B8, DECODE_NOTE_CONVERTED, 32},
        {"BC5 signed", 84, 0, S_OK, D3DFMT_V8U8, DECODE_NOTE_CONVERTED, 16},
        {"BC7", 98, 0, S_OK, D3DFMT_A8R8G8B8, DECODE_NOTE_CONVERTED, 32},
        {"BC7 sRGB", 99, 0, S_OK, D3DFMT_A8R8G8B8, DECODE_NOTE_CONVERTED | DECODE_NOTE_SRGB_AS_UNORM, 32},
        {"unknown", 0, 0, E_FAIL, 0, 0, 0},
        {"BC1 typeless", 70, 0, E_FAIL, 0, 0, 0},
        {"BC7 typeless", 97, 0, E_FAIL, 0, 0, 0},
        {"BC6H", 95, 0, E_FAIL, 0, 0, 0},
        {"R16G16B16A16 float", 10, 0, E_FAIL, 0, 0, 0},
        {"R8G8 unsigned", 49, 0, E_FAIL, 0, 0, 0},
        {"YUY2", 107, 0, E_FAIL, 0, 0, 0},
        {"past the list", 0xFFFFFFFFu, 0, E_FAIL, 0, 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Dx10Fields fields;
        fields.dxgi = tc.dxgi;
        fields.alphaMode = tc.alphaMode;
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        // 256 bytes is exactly an 8x8 level at 32 bits and more than the smaller formats need, so
        // a refusal in this table is due to the format.
        ASSERT_EQ(Decode(MakeDx10(fields, Counting(256)), image, &keep), tc.result);
        if (tc.result != S_OK) continue;
        EXPECT_EQ(image.format, tc.format);
        EXPECT_EQ(image.decodeFlags, tc.notes);
        EXPECT_EQ(image.rowPitch, tc.pitch);
        EXPECT_EQ(image.rect.right, 8);
        EXPECT_EQ(image.rect.bottom, 8);
        // Owning the pixels and having been converted must go together. An unconverted image that
        // owned its bits would mean a needless copy, and a converted one that did not would leave
        // its buffer without an owner.
        EXPECT_EQ(image.ownsBits != 0, (tc.notes & DECODE_NOTE_CONVERTED) != 0);
        if (!image.ownsBits) {
            EXPECT_EQ(image.bits, keep.get() + 148);
        }
    }
}

TEST(DecodeDdsDx10, HeaderRules) {
    std::unique_ptr<uint8_t[]> keep;
    Dx10Fields bc1;
    bc1.dxgi = DXGI_FORMAT_BC1_UNORM;
    // At 4x4 a BC1 level is a single block of 8 bytes, which keeps the offsets below simple.
    bc1.width = bc1.height = 4;
    {
        SCOPED_TRACE("cube map: six faces in file order, each with its levels");
        Dx10Fields f = bc1;
        f.miscFlag = 0x4;
        // The second level is 2x2 but still takes a whole block, so a face is 16 bytes and its
        // second level starts 8 bytes in.
        f.mipCount = 2;
        DecodedImage image;
        ASSERT_EQ(Decode(MakeDx10(f, Counting(6 * 16)), image, &keep), S_OK);
        const DecodedImage* face = &image;
        for (uint32_t i = 0; i < 6; ++i, face = face->nextFace) {
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->bits, keep.get() + 148 + 16 * i);
            ASSERT_NE(face->nextMip, nullptr);
            EXPECT_EQ(face->nextMip->bits, keep.get() + 148 + 16 * i + 8);
            EXPECT_EQ(face->nextMip->rect.right, 2);
        }
        // After six steps the walk must have reached the end, so a seventh face would be noticed.
        EXPECT_EQ(face, nullptr);
        DecodedImage shortFile;
        // The missing byte belongs to the last level of the last face, so the check has to cover
        // the whole cube and not only the first face.
        EXPECT_EQ(Decode(MakeDx10(f, Counting(6 * 16 - 1)), shortFile, &keep), E_FAIL);
    }
    {
        SCOPED_TRACE("array: the first element only, the rest need not be there");
        Dx10Fields f = bc1;
        f.arraySize = 3;
        DecodedImage image;
        // Three elements are announced but the data holds one block. Only the first element is
        // used, so its 8 bytes are enough.
        ASSERT_EQ(Decode(MakeDx10(f, Counting(8)), image, &keep), S_OK);
        EXPECT_EQ(image.decodeFlags, uint32_t(DECODE_NOTE_FIRST_ARRAY_ELEMENT));
        EXPECT_EQ(image.nextMip, nullptr);
        EXPECT_EQ(image.nextFace, nullptr);
    }
    {
        SCOPED_TRACE("a classic header that the old rules read as X8R8G8B8 still reads so");
        Dx10Fields f;
        f.dxgi = DXGI_FORMAT_BC7_UNORM;
        // Without DDPF_FOURCC the extended header is not recognised although its code is present.
        // Its 20 bytes then count as the first pixels, which is why the data is expected at 128.
        f.pfFlags = DDPF_RGB;
        f.rgbBits = 32;
        std::vector<uint8_t> file = MakeDx10(f, Counting(256));
        DecodedImage image;
        ASSERT_EQ(Decode(file, image, &keep), S_OK);
        EXPECT_EQ(image.format, uint32_t(D3DFMT_X8R8G8B8));
        EXPECT_EQ(image.bits, keep.get() + 128);
    }
    // Each row differs from an accepted one-block BC1 texture in a single respect, so the named
    // rule is what refuses it.
    struct {
        const char* name;
        uint32_t dimension, arraySize;
        size_t dataBytes;
    } const refusals[] = {
        {"one-dimensional", 2, 1, 8}, {"volume", 4, 1, 8}, {"buffer", 1, 1, 8},
        {"array of none", 3, 0, 8},   {"data one byte short", 3, 1, 7},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        Dx10Fields f = bc1;
        f.dimension = r.dimension;
        f.arraySize = r.arraySize;
        DecodedImage image;
        EXPECT_EQ(Decode(MakeDx10(f, Counting(r.dataBytes)), image, &keep), E_FAIL);
    }
    // The extended header itself cut short, at every length.
    const std::vector<uint8_t> whole = MakeDx10(bc1, Counting(8));
    // Lengths 128 to 147 cut the extended header, and 148 to 155 leave it whole but cut the one
    // block behind it.
    for (size_t n = 128; n < whole.size(); ++n) {
        DecodedImage image;
        EXPECT_EQ(Decode(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), image, &keep), E_FAIL) << n;
    }
}

// The two byte-level rewrites, pixel by pixel.
TEST(DecodeDdsDx10, RgbaOrderAndTenBitChannels) {
    std::unique_ptr<uint8_t[]> keep;
    Dx10Fields f;
    f.width = 2;
    f.height = 1;
    f.dxgi = DXGI_FORMAT_R8G8B8A8_UNORM;
    DecodedImage rgba;
    // The file holds red, green, blue, alpha while A8R8G8B8 in memory is blue, green, red, alpha.
    // Bytes 0 and 2 of a pixel change places and the others stay.
    ASSERT_EQ(Decode(MakeDx10(f, {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0xD4}), rgba, &keep), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(rgba.bits, rgba.bits + 8),
              (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x44, 0xC3, 0xB2, 0xA1, 0xD4}));

    // The channel values sit on the rounding limits. 2 gives (510 + 511) / 1023 = 0 and is the
    // largest value that does, while 1021 gives 260866 / 1023 = 255 and is the smallest that does.
    // 512 gives 131071 / 1023 = 128.
    f.dxgi = DXGI_FORMAT_R10G10B10A2_UNORM;
    f.width = 3;
    // red 1023, green 0, blue 512, alpha 3; red 2, green 1021, blue 1, alpha 1; all 0.
    const uint32_t words[3] = {1023u | (0u << 10) | (512u << 20) | (3u << 30), 2u | (1021u << 10) | (1u << 20) | (1u << 30),
                               0};
    std::vector<uint8_t> data(12);
    // Copies the words in the host's byte order, which is the file's order on a little-endian
    // machine.
    std::memcpy(data.data(), words, 12);
    DecodedImage tenBit;
    ASSERT_EQ(Decode(MakeDx10(f, data), tenBit, &keep), S_OK);
    // (v * 255 + 511) / 1023 rounds to nearest; alpha 0..3 widens to 0, 85, 170, 255.
    EXPECT_EQ(std::vector<uint8_t>(tenBit.bits, tenBit.bits + 12),
              (std::vector<uint8_t>{128, 0, 255, 255, 0, 255, 0, 85, 0, 0, 0, 0}));
}

std::string KnownAnswers(const char* name) {
    std::string data;
    // A fatal assertion needs a function that returns void, so a failed read is only recorded
    // here. The size check in the caller is what stops the test.
    EXPECT_TRUE(test::ReadFile(std::string(TEXLOAD_SOURCE_DIR) + "/tests/dxt/bc_known_answers/" + name, &data));
    return data;
}

// BC files of 8x8 and 6x5 (blocks clipped at the right and bottom) built from known-answer
// blocks decode, through the whole file path, to the known pixels in the table format.
TEST(DecodeDdsDx10, BcFilesDecodeToKnownPixels) {
    struct {
        const char* answers;
        // The answer size also tells the layout of the answer: 16 bytes are one channel, 32 are 16
        // red values followed by 16 green ones, and 64 are 16 pixels of red, green, blue, alpha.
        uint32_t dxgi, blockBytes, answerBytes, format, pixelBytes;
    } const cases[] = {
        {"bc4.bin", DXGI_FORMAT_BC4_UNORM, 8, 16, D3DFMT_L8, 1},
        {"bc4s.bin", DXGI_FORMAT_BC4_SNORM, 8, 16, D3DFMT_V8U8, 2},
        {"bc5.bin", DXGI_FORMAT_BC5_UNORM, 16, 32, D3DFMT_A8R8G8B8, 4},
        {"bc5s.bin", DXGI_FORMAT_BC5_SNORM, 16, 32, D3DFMT_V8U8, 2},
        {"bc7.bin", DXGI_FORMAT_BC7_UNORM, 16, 64, D3DFMT_A8R8G8B8, 4},
        {"bc7.bin", DXGI_FORMAT_BC7_UNORM_SRGB, 16, 64, D3DFMT_A8R8G8B8, 4},
    };
    for (const auto& c : cases) {
        const std::string answers = KnownAnswers(c.answers);
        // In the answer file a compressed block is followed directly by its decoded pixels, so
        // records lie at multiples of this sum.
        const size_t record = c.blockBytes + c.answerBytes;
        ASSERT_GE(answers.size(), 4 * record);
        // Both sizes need the same 2x2 grid of blocks. At 6x5 the right blocks supply 2 columns
        // and the lower ones 1 row, which tests that the rest is dropped without writing past the
        // image.
        for (uint32_t w : {8u, 6u}) {
            const uint32_t h = w == 8 ? 8 : 5;
            SCOPED_TRACE(std::string(c.answers) + " " + std::to_string(c.dxgi) + " " + std::to_string(w));
            // Blocks 0 to 3 in row-major order: a 2x2 grid of blocks.
            std::vector<uint8_t> data;
            for (size_t b = 0; b < 4; ++b) {
                data.insert(data.end(), answers.begin() + long(b * record), answers.begin() + long(b * record + c.blockBytes));
            }
            Dx10Fields f;
            f.width = w;
            f.height = h;
            f.dxgi = c.dxgi;
            std::unique_ptr<uint8_t[]> keep;
            DecodedImage image;
            ASSERT_EQ(Decode(MakeDx10(f, data), image, &keep), S_OK);
            ASSERT_EQ(image.format, c.format);
            // Converted rows are packed without padding, so a 6-pixel L8 row has pitch 6.
            ASSERT_EQ(image.rowPitch, w * c.pixelBytes);
            EXPECT_NE(image.ownsBits, 0u);
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const uint8_t* answer = reinterpret_cast<const uint8_t*>(answers.data()) +
                                            ((y / 4) * 2 + x / 4) * record + c.blockBytes;
                    // Position inside the block, row by row. Pixel (5, 4) lies in block 1 * 2 + 1
                    // = 3 at position 0 * 4 + 1 = 1.
                    const uint32_t i = (y % 4) * 4 + x % 4;
                    const uint8_t* got = image.bits + y * image.rowPitch + x * c.pixelBytes;
                    std::vector<uint8_t> want;
                    switch (c.format) {
                        case D3DFMT_L8: want = {answer[i]}; break;
                        case D3DFMT_V8U8:
                            // V8U8 has two channels. BC5 fills the second from the green answers,
                            // and BC4 has only one channel, so the second must be 0.
                            want = {answer[i], uint8_t(c.answerBytes == 32 ? answer[16 + i] : 0)};
                            break;
                        default:
                            if (c.answerBytes == 32) {
                                want = {0, answer[16 + i], answer[i], 255};  // blue, green, red, alpha
                            } else {
                                // The answers are in red, green, blue, alpha order and the decoded
                                // pixels in blue, green, red, alpha.
                                want = {answer[4 * i + 2], answer[4 * i + 1], answer[4 * i], answer[4 * i + 3]};
                            }
                    }
                    ASSERT_EQ(std::vector<uint8_t>(got, got + c.pixelBytes), want) << x << "," << y;
                }
            }
        }
    }
}

// A converted chain: each level owns its pixels and every prefix of the file fails cleanly.
TEST(DecodeDdsDx10, ConvertedMipChainAndPrefixes) {
    Dx10Fields f;
    f.dxgi = DXGI_FORMAT_BC7_UNORM;
    f.mipCount = 4;  // 8x8, 4x4, 2x2, 1x1: 4 + 1 + 1 + 1 blocks
    const std::vector<uint8_t> file = MakeDx10(f, Counting(7 * 16));
    std::unique_ptr<uint8_t[]> keep;
    {
        DecodedImage image;
        ASSERT_EQ(Decode(file, image, &keep), S_OK);
        uint32_t w = 8, levels = 0;
        // The width halves with each level, 8, 4, 2, 1, and both the right edge and the pitch must
        // follow. Only the count after the loop notices a chain that ends early.
        for (const DecodedImage* level = &image; level; level = level->nextMip, w /= 2, ++levels) {
            EXPECT_EQ(level->rect.right, LONG(w));
            EXPECT_EQ(level->rowPitch, 4 * w);
            EXPECT_NE(level->ownsBits, 0u);
            EXPECT_EQ(level->format, uint32_t(D3DFMT_A8R8G8B8));
        }
        EXPECT_EQ(levels, 4u);
        // The 1x1 level is pixel 0 of the last block.
        uint8_t rgba[64];
        // Six blocks come before it, so the last one starts at 148 + 96 = 244. Decoding it
        // directly gives a reference that does not depend on how the file path finds and clips
        // blocks.
        DecodeBc7Block(keep.get() + 148 + 6 * 16, rgba);
        const DecodedImage* last = image.nextMip->nextMip->nextMip;
        EXPECT_EQ(std::vector<uint8_t>(last->bits, last->bits + 4), (std::vector<uint8_t>{rgba[2], rgba[1], rgba[0], rgba[3]}));
    }
    // Includes the empty prefix and those that end in the middle of a block. A chain whose first
    // levels are complete must still fail as a whole, not come back shortened.
    for (size_t n = 0; n < file.size(); ++n) {
        DecodedImage image;
        ASSERT_EQ(Decode(std::vector<uint8_t>(file.begin(), file.begin() + long(n)), image, &keep), E_FAIL) << n;
        image.Empty();
    }
    // Running out of memory at any of the seven allocations (three records, four levels).
    for (uint64_t n = 1; n <= 7; ++n) {
        DecodedImage image;
        FailAllocationAfter(n);
        const HRESULT hr = DecodeDds(image, keep.get(), uint32_t(file.size()));
        FailAllocationAfter(0);
        EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    }
}

// Seeded random extended headers over random data: every result is S_OK with records that keep
// the decoders' contract (rows inside the file or owned), or E_FAIL.
TEST(DecodeDdsDx10, RandomHeadersKeepTheContract) {
    const uint32_t seed = 20261231;
    // The standard fixes the sequence of this generator, so the seed and round in a failure
    // message are enough to rebuild the same file. Adding or reordering draws below changes every
    // later case.
    std::mt19937 rng(seed);
    // Mixes formats used in place, formats that are converted, and some the table test above
    // refuses, such as 0, 70 and 95.
    const uint32_t dxgis[] = {24, 28, 29, 31, 37, 51, 61, 65, 71, 72, 74, 75, 77, 78, 80, 81, 83, 84,
                              85, 86, 87, 88, 91, 93, 98, 99, 115, 0, 70, 95, 255};
    size_t accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Dx10Fields f;
        // Sizes from 1 to 19 include many that are not multiples of 4, so blocks are clipped at
        // the edges.
        f.width = 1 + rng() % 19;
        f.height = 1 + rng() % 19;
        // The level count may be 0 or more than the size allows, since 5 levels are too many for a
        // small image.
        f.mipCount = rng() % 6;
        f.dxgi = dxgis[rng() % std::size(dxgis)];
        f.miscFlag = rng() % 4 == 0 ? 0x4 : 0;
        f.arraySize = rng() % 3;
        f.alphaMode = rng() % 5;
        // At most 1599 bytes, which is too little for many of the larger images and cubes, so the
        // length checks are exercised as well.
        std::vector<uint8_t> data(rng() % 1600);
        for (uint8_t& b : data) b = uint8_t(rng());
        const std::vector<uint8_t> file = MakeDx10(f, data);
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        const HRESULT hr = Decode(file, image, &keep);
        ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << "seed " << seed << " round " << round;
        if (hr != S_OK) continue;
        ++accepted;
        for (const DecodedImage* face = &image; face; face = face->nextFace) {
            for (const DecodedImage* level = face; level; level = level->nextMip) {
                // An empty string means that the record passed; otherwise the text appears in the
                // failure message. The check gets the buffer and its size to tell whether rows
                // that are not owned stay inside the file.
                ASSERT_EQ(test::CheckDecodedRecord(*level, keep.get(), file.size()), "")
                    << "seed " << seed << " round " << round;
            }
        }
    }
    // Guards against a run that proves nothing. If nearly all headers were refused, the loop would
    // pass without having looked at many records, so over a tenth of the 3000 must decode.
    EXPECT_GT(accepted, 300u);
}

}  // namespace
}  // namespace texload
