#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "dxt/dxt_codec.h"
#include "pixel/blitter.h"

namespace texload {
namespace {

// The header fields a DDS file carries, with the byte count of its pixel data.
struct DdsFields {
    uint32_t width, height, mipCount;
    uint32_t fourCC = 0;
    uint32_t flags = 0x4;  // the four-character-code flag; never read
    uint32_t rgbBits = 0, greenMask = 0, alphaMask = 0;
    uint32_t caps2 = 0;
    size_t dataBytes = 0;
};

// A whole DDS file. Data bytes count up from 0 so that levels can be told apart by content.
std::vector<uint8_t> MakeDds(const DdsFields& s) {
    std::vector<uint8_t> f(128 + s.dataBytes, 0);
    auto put = [&](size_t at, uint32_t v) { StoreUnaligned<uint32_t>(&f[at], v); };
    put(0, 0x20534444);
    put(4, 124);
    put(8, 0x1007);
    put(12, s.height);
    put(16, s.width);
    put(28, s.mipCount);
    put(76, 32);
    put(80, s.flags);
    put(84, s.fourCC);
    put(88, s.rgbBits);
    put(92, 0x00FF0000);
    put(96, s.greenMask);
    put(100, 0x000000FF);
    put(104, s.alphaMask);
    put(108, 0x1000);
    put(112, s.caps2);
    for (size_t i = 0; i < s.dataBytes; ++i) f[128 + i] = uint8_t(i * 7 + i / 251);
    return f;
}

// Decodes from an exact-size heap copy, so that a read past the end is an ASan error.
HRESULT Decode(const std::vector<uint8_t>& file, DecodedImage& image, std::unique_ptr<uint8_t[]>* keep) {
    keep->reset(new uint8_t[file.size() ? file.size() : 1]);
    if (!file.empty()) std::memcpy(keep->get(), file.data(), file.size());
    return DecodeDds(image, keep->get(), uint32_t(file.size()));
}

std::vector<const DecodedImage*> MipChain(const DecodedImage* head) {
    std::vector<const DecodedImage*> chain;
    for (; head; head = head->nextMip) chain.push_back(head);
    return chain;
}

TEST(DecodeDds, DxtMipChainPointsIntoTheFile) {
    struct Level {
        uint32_t w, h, pitch, bytes;
    };
    struct {
        const char* name;
        DdsFields fields;
        std::vector<Level> levels;
    } const cases[] = {
        {"256x256 DXT1, nine levels",
         {256, 256, 9, D3DFMT_DXT1, 0x4, 0, 0, 0, 0, 43704 + 5},  // five bytes past the last level
         {{256, 256, 512, 32768},
          {128, 128, 256, 8192},
          {64, 64, 128, 2048},
          {32, 32, 64, 512},
          {16, 16, 32, 128},
          {8, 8, 16, 32},
          {4, 4, 8, 8},
          {2, 2, 8, 8},
          {1, 1, 8, 8}}},
        {"4x4 DXT5, three levels", {4, 4, 3, D3DFMT_DXT5, 0x4, 0, 0, 0, 0, 48},
         {{4, 4, 16, 16}, {2, 2, 16, 16}, {1, 1, 16, 16}}},
        {"mip count 0 is one level", {8, 4, 0, D3DFMT_DXT3, 0x4, 0, 0, 0, 0, 32}, {{8, 4, 32, 32}}},
        {"non-square halves to 1 and stays", {16, 2, 4, D3DFMT_DXT1, 0x4, 0, 0, 0, 0, 64},
         {{16, 2, 32, 32}, {8, 1, 16, 16}, {4, 1, 8, 8}, {2, 1, 8, 8}}},
        {"plain pixels, odd width", {5, 3, 2, 0, 0x41, 32, 0, 0xFF000000, 0, 5 * 3 * 4 + 2 * 1 * 4},
         {{5, 3, 20, 60}, {2, 1, 8, 8}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<uint8_t> file = MakeDds(tc.fields);
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        ASSERT_EQ(Decode(file, image, &keep), S_OK);
        std::vector<const DecodedImage*> chain = MipChain(&image);
        ASSERT_EQ(chain.size(), tc.levels.size());
        size_t offset = 128;
        for (size_t k = 0; k < chain.size(); ++k) {
            const DecodedImage& level = *chain[k];
            EXPECT_EQ(level.format, chain[0]->format);
            EXPECT_EQ(level.bits, keep.get() + offset) << k;
            EXPECT_EQ(level.rowPitch, tc.levels[k].pitch) << k;
            EXPECT_EQ(level.rect.left, 0);
            EXPECT_EQ(level.rect.top, 0);
            EXPECT_EQ(level.rect.right, LONG(tc.levels[k].w)) << k;
            EXPECT_EQ(level.rect.bottom, LONG(tc.levels[k].h)) << k;
            EXPECT_EQ(level.ownsBits, 0u);
            EXPECT_EQ(level.palette, nullptr);
            EXPECT_EQ(level.nextFace, nullptr);
            offset += tc.levels[k].bytes;
        }
        EXPECT_LE(offset, file.size());

        DecodedImage detected;
        ImageInfo info{};
        ASSERT_EQ(DecodeImageFile(detected, keep.get(), uint32_t(file.size()), &info), S_OK);
        EXPECT_EQ(info.mipLevels, uint32_t(tc.levels.size()));
        EXPECT_EQ(info.width, tc.fields.width);
        EXPECT_EQ(info.height, tc.fields.height);
        EXPECT_EQ(info.depth, 1u);
    }
}

TEST(DecodeDds, FormatTable) {
    struct {
        const char* name;
        uint32_t fourCC, flags, bits, green, alpha;
        HRESULT result;
        uint32_t format, pitch;  // of a 4x4 level
    } const cases[] = {
        {"DXT1", D3DFMT_DXT1, 0x4, 0, 0, 0, S_OK, D3DFMT_DXT1, 8},
        {"DXT2", D3DFMT_DXT2, 0x4, 0, 0, 0, S_OK, D3DFMT_DXT2, 16},
        {"DXT4", D3DFMT_DXT4, 0x4, 0, 0, 0, S_OK, D3DFMT_DXT4, 16},
        {"code wins over RGB flags", D3DFMT_DXT3, 0x41, 32, 0xFF00, 0xFF000000, S_OK, D3DFMT_DXT3, 16},
        {"A8R8G8B8", 0, 0x41, 32, 0xFF00, 0xFF000000, S_OK, D3DFMT_A8R8G8B8, 16},
        {"X8R8G8B8", 0, 0x40, 32, 0xFF00, 0, S_OK, D3DFMT_X8R8G8B8, 16},
        {"R5G6B5", 0, 0x40, 16, 0x7E0, 0, S_OK, D3DFMT_R5G6B5, 8},
        {"X1R5G5B5", 0, 0x40, 16, 0x3E0, 0, S_OK, D3DFMT_X1R5G5B5, 8},
        {"A1R5G5B5", 0, 0x41, 16, 0x3E0, 0x8000, S_OK, D3DFMT_A1R5G5B5, 8},
        {"A4R4G4B4", 0, 0x41, 16, 0xF0, 0xF000, S_OK, D3DFMT_A4R4G4B4, 8},
        {"32-bit alpha in the wrong place", 0, 0x41, 32, 0xFF00, 0x00FF0000, E_FAIL, 0, 0},
        {"24-bit", 0, 0x40, 24, 0xFF00, 0, S_OK, D3DFMT_R8G8B8, 12},
        {"24-bit, masks of no table format", 0, 0x40, 24, 0xFF0000, 0, E_FAIL, 0, 0},
        {"16-bit, unknown green", 0, 0x40, 16, 0x7C0, 0, E_FAIL, 0, 0},
        {"flags compared whole", 0, 0x40 | 0x200, 32, 0xFF00, 0, E_FAIL, 0, 0},
        {"unknown code", MAKEFOURCC('D', 'X', 'T', '6'), 0x4, 0, 0, 0, E_FAIL, 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        DdsFields fields{4, 4, 1};
        fields.fourCC = tc.fourCC;
        fields.flags = tc.flags;
        fields.rgbBits = tc.bits;
        fields.greenMask = tc.green;
        fields.alphaMask = tc.alpha;
        fields.dataBytes = 64;
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        ASSERT_EQ(Decode(MakeDds(fields), image, &keep), tc.result);
        if (tc.result == S_OK) {
            EXPECT_EQ(image.format, tc.format);
            EXPECT_EQ(image.rowPitch, tc.pitch);
        }
    }
}

// A 4x4 DXT1 cube map with two levels per face; face f's level-0 block is filled with a solid
// colour so that the faces can be told apart after conversion.
std::vector<uint8_t> CubeFile(uint32_t caps2) {
    DdsFields fields{4, 4, 2, D3DFMT_DXT1};
    fields.caps2 = caps2;
    fields.dataBytes = 6 * 16;
    std::vector<uint8_t> file = MakeDds(fields);
    for (uint32_t f = 0; f < 6; ++f) {
        uint8_t* block = &file[128 + f * 16];
        uint16_t color = uint16_t(0x0841 * (f + 1));
        StoreUnaligned<uint16_t>(block, color);
        StoreUnaligned<uint16_t>(block + 2, color);
        StoreUnaligned<uint32_t>(block + 4, 0);
    }
    return file;
}

TEST(DecodeDds, CubeMapsNeedAllSixFaces) {
    std::unique_ptr<uint8_t[]> keep;
    {
        DecodedImage image;
        std::vector<uint8_t> file = CubeFile(0xFE00);
        ASSERT_EQ(Decode(file, image, &keep), S_OK);
        const DecodedImage* face = &image;
        for (uint32_t f = 0; f < 6; ++f, face = face->nextFace) {
            ASSERT_NE(face, nullptr) << f;
            std::vector<const DecodedImage*> chain = MipChain(face);
            ASSERT_EQ(chain.size(), 2u);
            // Each face starts again at the full size, right after the previous face.
            EXPECT_EQ(chain[0]->bits, keep.get() + 128 + f * 16);
            EXPECT_EQ(chain[1]->bits, keep.get() + 128 + f * 16 + 8);
            EXPECT_EQ(chain[0]->rect.right, 4);
            EXPECT_EQ(chain[1]->rect.right, 2);
            EXPECT_EQ(chain[1]->nextFace, nullptr);
        }
        EXPECT_EQ(face, nullptr);
    }
    for (uint32_t caps2 : {0x0600u, 0x7E00u, 0xFC00u & ~0x2000u}) {
        DecodedImage image;
        EXPECT_EQ(Decode(CubeFile(caps2), image, &keep), E_FAIL) << std::hex << caps2;
    }
    // Only the face bits count: the cube-map bit alone is a plain image.
    DecodedImage plain;
    EXPECT_EQ(Decode(CubeFile(0x0200), plain, &keep), S_OK);
    EXPECT_EQ(plain.nextFace, nullptr);
}

// Face 0 of a cube map is the head record with its own mip chain: loading it like any image
// converts face 0's pixels.
TEST(DecodeDds, CubeFaceZeroConvertsAsAnOrdinaryImage) {
    std::vector<uint8_t> file = CubeFile(0xFE00);
    DecodedImage image;
    ImageInfo info{};
    ASSERT_EQ(DecodeImageFile(image, file.data(), uint32_t(file.size()), &info), S_OK);
    EXPECT_EQ(info.mipLevels, 2u);
    EXPECT_EQ(info.depth, 1u);
    EXPECT_EQ(info.format, uint32_t(D3DFMT_DXT1));

    uint32_t pixels[16] = {};
    BlitDesc dest{};
    dest.bits = reinterpret_cast<uint8_t*>(pixels);
    dest.format = D3DFMT_A8R8G8B8;
    dest.rowPitch = 16;
    dest.width = dest.height = 4;
    dest.depth = 1;
    dest.box = {0, 0, 4, 4, 0, 1};
    BlitDesc source{};
    source.bits = image.bits;
    source.format = image.format;
    source.rowPitch = image.rowPitch;
    source.width = uint32_t(image.rect.right);
    source.height = uint32_t(image.rect.bottom);
    source.depth = 1;
    source.box = {0, 0, image.rect.right, image.rect.bottom, 0, 1};
    ASSERT_EQ(Blit(ConversionJob{dest, source, ParseFilter(FILTER_NONE), DxtCodecs()}), S_OK);
    for (uint32_t px : pixels) EXPECT_EQ(px, 0xFF080808u);  // 5:6:5 (1, 2, 1) widened: face 0's colour
}

TEST(DecodeDds, RejectsBadHeadersAndShortData) {
    struct {
        const char* name;
        DdsFields fields;
        long adjust;  // bytes added to (or taken from) the data
    } const cases[] = {
        {"one byte short of the last level", {256, 256, 9, D3DFMT_DXT1, 0x4, 0, 0, 0, 0, 43704}, -1},
        {"one byte short of a later face", {4, 4, 1, D3DFMT_DXT5, 0x4, 0, 0, 0, 0xFE00, 96}, -1},
        // Sizes that wrap in 32 bits: (w + 3) / 4 and 4 x w would come out 0.
        {"block count wraps", {0xFFFFFFFDu, 4, 1, D3DFMT_DXT1, 0x4, 0, 0, 0, 0, 0}, 0},
        {"row bytes wrap", {0x40000000u, 1, 1, 0, 0x41, 32, 0, 0xFF000000, 0, 0}, 0},
        {"level bytes wrap", {0x10000, 0x10000, 1, 0, 0x40, 32, 0, 0, 0, 0}, 0},
        {"huge everything", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, D3DFMT_DXT5, 0x4, 0, 0, 0, 0, 64}, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<uint8_t> file = MakeDds(tc.fields);
        file.resize(size_t(long(file.size()) + tc.adjust));
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        EXPECT_EQ(Decode(file, image, &keep), E_FAIL);
    }
    std::vector<uint8_t> file = MakeDds({4, 4, 1, D3DFMT_DXT1, 0x4, 0, 0, 0, 0, 8});
    file[3] = 'X';  // "DDX"
    std::unique_ptr<uint8_t[]> keep;
    DecodedImage image;
    EXPECT_EQ(Decode(file, image, &keep), E_FAIL);
}

// Every prefix of a valid file fails, reading nothing past its end, and leaves only records that
// emptying frees (the leak checker of the sanitizer build sees the rest).
// A level of no pixels holds no bytes and decodes as such; refusing it is the front end's
// work, as for any image with nothing to load.
TEST(DecodeDds, ZeroWidthOrHeightDecodesAsAnEmptyLevel) {
    for (const auto& [w, h] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        ASSERT_EQ(Decode(MakeDds({w, h, 1, D3DFMT_DXT1, 0x4, 0, 0, 0, 0, 0}), image, &keep), S_OK);
        EXPECT_EQ(image.rect.right, LONG(w));
        EXPECT_EQ(image.rect.bottom, LONG(h));
        EXPECT_EQ(image.nextMip, nullptr);
    }
}

TEST(DecodeDds, EveryPrefixOfAValidFileFailsCleanly) {
    DdsFields fields{8, 4, 3, D3DFMT_DXT3};
    fields.caps2 = 0xFE00;
    fields.dataBytes = 6 * (32 + 16 + 16);
    const std::vector<uint8_t> file = MakeDds(fields);
    for (size_t n = 0; n < file.size(); ++n) {
        std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
        std::unique_ptr<uint8_t[]> keep;
        DecodedImage image;
        ASSERT_EQ(Decode(prefix, image, &keep), E_FAIL) << n;
        image.Empty();
    }
    std::unique_ptr<uint8_t[]> keep;
    DecodedImage image;
    EXPECT_EQ(Decode(file, image, &keep), S_OK);
}

TEST(DecodeDds, AllocationFailuresReportOutOfMemory) {
    std::vector<uint8_t> file = CubeFile(0xFE00);  // 11 chain records
    for (uint64_t n = 1; n <= 11; ++n) {
        DecodedImage image;
        FailAllocationAfter(n);
        HRESULT hr = DecodeDds(image, file.data(), uint32_t(file.size()));
        FailAllocationAfter(0);
        EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    }
}

// The level count is bounded only by the data: a million 1x1 levels load (and are freed) without
// deep recursion, and the same file one byte short fails.
TEST(DecodeDds, MillionLevelChain) {
    const uint32_t LEVELS = 1000000;
    DdsFields fields{1, 1, LEVELS, D3DFMT_DXT1};
    fields.dataBytes = size_t(LEVELS) * 8;
    std::vector<uint8_t> file = MakeDds(fields);
    {
        DecodedImage image;
        ImageInfo info{};
        ASSERT_EQ(DecodeImageFile(image, file.data(), uint32_t(file.size()), &info), S_OK);
        EXPECT_EQ(info.mipLevels, LEVELS);
    }
    DecodedImage image;
    EXPECT_EQ(DecodeDds(image, file.data(), uint32_t(file.size() - 1)), E_FAIL);
}

}  // namespace
}  // namespace texload
