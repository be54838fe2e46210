// Cube maps and volumes in DDS files: the headers MakeDdsHeader writes for them, read back by
// the decoder (classic and extended header), volume records with their depth and slice pitch,
// and what a decode that does not ask for volumes makes of a volume file.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <texload/dds.h>
#include <texload/formats.h>
#include "decode/decoded_image.h"

namespace texload {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads byte by byte, so the offset needs no alignment. The casts come before the shifts to keep a
// high byte of 0x80 or more out of the sign bit of an int. The caller must make sure that four
// bytes exist at the offset.
uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Header for description, then every byte of the levels numbered from 0 (mod 251) so that a
// record pointing at the wrong place shows.
Bytes MakeFile(const DdsDescription& d, DdsHeaderKind kind, uint64_t dataBytes) {
    uint8_t header[DDS_MAX_HEADER_BYTES];
    size_t size = 0;
    EXPECT_EQ(MakeDdsHeader(d, kind, header, &size), S_OK);
    // Copies only the bytes the header really takes, 128 for a classic header and 148 for the
    // extended one, so the level data follows directly.
    Bytes file(header, header + size);
    // A period of 251 does not divide the power-of-two sizes of levels and slices. Byte 256 holds
    // 5, where a period of 256 would make it 0 again like byte 0.
    for (uint64_t i = 0; i < dataBytes; ++i) file.push_back(uint8_t(i % 251));
    return file;
}

// Size of one slice of a level. For block formats the rows are rows of blocks, so DXT1 at 8x4 is 2
// blocks of 8 bytes in one row, 16 bytes.
uint64_t LevelBytes(uint32_t format, uint32_t w, uint32_t h) {
    return FormatRowBytes(format, w) * FormatRowCount(format, h);
}

TEST(DdsCubeVolume, HeadersCarryTheCubeAndVolumeFacts) {
    DdsDescription cube{D3DFMT_A8R8G8B8, 8, 8, 4};
    cube.cube = true;
    Bytes classic = MakeFile(cube, DDS_HEADER_CLASSIC, 0);
    EXPECT_EQ(Le32(classic, 112), 0xFE00u);             // cube map and all six faces
    EXPECT_EQ(Le32(classic, 108) & 0x8, 0x8u);          // complex
    // The extended fields follow the 128 classic bytes: format at 128, dimension at 132, flags at
    // 136 and array size at 140. The array size counts whole cubes, which is why six faces still
    // give 1.
    Bytes dx10 = MakeFile(cube, DDS_HEADER_DX10, 0);
    EXPECT_EQ(Le32(dx10, 132), 3u);                     // 2D
    EXPECT_EQ(Le32(dx10, 136), 0x4u);                   // cube flag
    EXPECT_EQ(Le32(dx10, 140), 1u);                     // one cube

    DdsDescription volume{D3DFMT_DXT1, 8, 4, 2};
    volume.volume = true;
    volume.depth = 5;
    classic = MakeFile(volume, DDS_HEADER_CLASSIC, 0);
    EXPECT_EQ(Le32(classic, 8) & 0x800000, 0x800000u);  // depth field valid
    EXPECT_EQ(Le32(classic, 24), 5u);
    EXPECT_EQ(Le32(classic, 112), 0x200000u);
    dx10 = MakeFile(volume, DDS_HEADER_DX10, 0);
    EXPECT_EQ(Le32(dx10, 132), 4u);                     // 3D
    EXPECT_EQ(Le32(dx10, 136), 0u);

    uint8_t header[DDS_MAX_HEADER_BYTES];
    size_t size = 0;
    // A texture cannot be a cube map and a volume at once, so the writer must refuse the pair and
    // not pick one of them.
    DdsDescription both = cube;
    both.volume = true;
    EXPECT_EQ(MakeDdsHeader(both, DDS_HEADER_CLASSIC, header, &size), D3DERR_INVALIDCALL);
    volume.depth = 0;
    EXPECT_EQ(MakeDdsHeader(volume, DDS_HEADER_CLASSIC, header, &size), D3DERR_INVALIDCALL);
}

TEST(DdsCubeVolume, CubeHeadersRoundTripThroughTheDecoder) {
    for (DdsHeaderKind kind : {DDS_HEADER_CLASSIC, DDS_HEADER_DX10}) {
        SCOPED_TRACE(kind == DDS_HEADER_CLASSIC ? "classic" : "DX10");
        DdsDescription cube{D3DFMT_R5G6B5, 4, 4, 3};
        cube.cube = true;
        // A face takes 32 bytes for 4x4, 8 for 2x2 and 2 for the single pixel, 42 in all. The file
        // stores a face with all its levels before the next face begins.
        const uint64_t face = LevelBytes(D3DFMT_R5G6B5, 4, 4) + LevelBytes(D3DFMT_R5G6B5, 2, 2) + 2;
        const Bytes file = MakeFile(cube, kind, 6 * face);
        // Counting back from the end gives the start of the data for either header length.
        const size_t dataStart = file.size() - 6 * face;
        DecodedImage image;
        ASSERT_EQ(DecodeDds(image, file.data(), uint32_t(file.size())), S_OK);
        uint32_t faces = 0;
        for (const DecodedImage* f = &image; f; f = f->nextFace, ++faces) {
            EXPECT_EQ(f->bits, file.data() + dataStart + faces * face);
            uint32_t levels = 0;
            for (const DecodedImage* l = f; l; l = l->nextMip) ++levels;
            EXPECT_EQ(levels, 3u);
        }
        EXPECT_EQ(faces, 6u);
    }
}

TEST(DdsCubeVolume, VolumesDecodeAsLevelsOfSlicesWhenAskedFor) {
    struct Case {
        const char* name;
        uint32_t format, width, height, depth, levels;
        DdsHeaderKind kind;
    };
    const Case cases[] = {
        {"A8R8G8B8 classic", D3DFMT_A8R8G8B8, 4, 2, 8, 4, DDS_HEADER_CLASSIC},
        {"L8 DX10", D3DFMT_L8, 3, 3, 3, 2, DDS_HEADER_DX10},
        {"DXT5 classic, depth 1", D3DFMT_DXT5, 8, 8, 1, 2, DDS_HEADER_CLASSIC},
        {"DXT1 DX10", D3DFMT_DXT1, 8, 4, 2, 3, DDS_HEADER_DX10},
    };
    DecodeOptions volumes;
    volumes.volumes = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsDescription d{c.format, c.width, c.height, c.levels};
        d.volume = true;
        d.depth = c.depth;
        uint64_t total = 0;
        std::vector<uint64_t> offsets, slices;
        for (uint32_t k = 0, w = c.width, h = c.height, z = c.depth; k < c.levels; ++k) {
            offsets.push_back(total);
            slices.push_back(LevelBytes(c.format, w, h));
            // A volume stores all slices of a level before the next level. For the first case the
            // levels take 8 * 32, 4 * 8, 2 * 4 and 4 bytes, so they start at 0, 256, 288 and 296
            // and end at 300.
            total += LevelBytes(c.format, w, h) * z;
            // Width, height and depth halve separately and stop at 1, so a level can be flat in
            // one direction while it still shrinks in another.
            w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, z = z > 1 ? z / 2 : 1;
        }
        const Bytes file = MakeFile(d, c.kind, total);
        const uint8_t* data = file.data() + file.size() - total;

        DecodedImage image;
        ImageInfo info{};
        ASSERT_EQ(DecodeImageFile(image, file.data(), uint32_t(file.size()), &info, volumes), S_OK);
        EXPECT_NE(image.decodeFlags & DECODE_NOTE_VOLUME, 0u);
        EXPECT_EQ(info.depth, c.depth);
        EXPECT_EQ(info.mipLevels, c.levels);
        EXPECT_EQ(image.nextFace, nullptr);
        uint32_t k = 0, z = c.depth;
        for (const DecodedImage* l = &image; l; l = l->nextMip, ++k, z = z > 1 ? z / 2 : 1) {
            // A chain longer than expected must stop here, because k indexes the offsets and slice
            // sizes below.
            ASSERT_LT(k, c.levels);
            EXPECT_EQ(l->depth, z) << "level " << k;
            // A level with a single slice reports a slice pitch of 0, not its byte size. The depth
            // 1 case expects this at both of its levels.
            EXPECT_EQ(l->slicePitch, z > 1 ? slices[k] : 0u) << "level " << k;
            EXPECT_EQ(l->bits, data + offsets[k]) << "level " << k;
        }
        EXPECT_EQ(k, c.levels);

        // One byte short of the last slice fails.
        DecodedImage cut;
        EXPECT_EQ(DecodeDds(cut, file.data(), uint32_t(file.size() - 1), volumes), E_FAIL);
    }
}

TEST(DdsCubeVolume, WithoutAskingAClassicVolumeReadsAsBeforeAndAnExtendedOneIsRefused) {
    DdsDescription d{D3DFMT_A8R8G8B8, 2, 2, 2};
    d.volume = true;
    d.depth = 2;
    // Two slices of 16 bytes, then one 4-byte pixel for the 1x1x1 level.
    const uint64_t bytes = 16 * 2 + 4;
    const Bytes classic = MakeFile(d, DDS_HEADER_CLASSIC, bytes);
    DecodedImage image;
    ImageInfo info{};
    ASSERT_EQ(DecodeImageFile(image, classic.data(), uint32_t(classic.size()), &info), S_OK);
    // The file's bytes run as a plain chain: level 0 is the first slice, level 1 starts at
    // the second slice, and nothing says volume.
    EXPECT_EQ(info.depth, 1u);
    EXPECT_EQ(image.decodeFlags & DECODE_NOTE_VOLUME, 0u);
    EXPECT_EQ(image.depth, 1u);
    ASSERT_NE(image.nextMip, nullptr);
    // A flat 2x2 level is 16 bytes, so level 1 is taken from there. In the volume itself that is
    // the second slice, not the smaller level at offset 32.
    EXPECT_EQ(image.nextMip->bits, image.bits + 16);

    const Bytes dx10 = MakeFile(d, DDS_HEADER_DX10, bytes);
    DecodedImage refused;
    // The extended header names the dimension outright, so the file cannot pass for a flat
    // texture.
    EXPECT_EQ(DecodeDds(refused, dx10.data(), uint32_t(dx10.size())), E_FAIL);
}

TEST(DdsCubeVolume, VolumeSizesAreCheckedWithoutWrapping) {
    DdsDescription d{D3DFMT_A8R8G8B8, 65536, 65536, 1};
    d.volume = true;
    // One slice is 2^34 bytes, and this many slices come to almost 2^66, more than 64 bits can
    // hold.
    d.depth = 0xFFFFFFFFu;
    const Bytes file = MakeFile(d, DDS_HEADER_CLASSIC, 64);
    DecodeOptions volumes;
    volumes.volumes = true;
    // The pixel count, 2^64 - 2^32, still fits this budget. The refusal must therefore come from
    // the size check, which reports E_FAIL.
    volumes.maxPixels = ~uint64_t(0);
    DecodedImage image;
    EXPECT_EQ(DecodeDds(image, file.data(), uint32_t(file.size()), volumes), E_FAIL);
}

}  // namespace
}  // namespace texload
