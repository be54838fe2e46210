// Cube and volume textures from DDS files: every face or slice of every level against the
// pixels expected, each cube face against the plain texture load of the same face, the fitting
// to the device's cube and volume rules, refusals of files of the wrong kind, and the default
// pool; every load runs under the fixture's leak, lock and padding checks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include <texload/dds.h>
#include <texload/formats.h>
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using Bytes = std::vector<uint8_t>;

// A DDS file: the library's header for description, then the given level bytes.
Bytes DdsFile(const DdsDescription& d, const Bytes& data, DdsHeaderKind kind = DDS_HEADER_CLASSIC) {
    // The buffer is sized for the largest header. MakeDdsHeader reports through size how many
    // bytes it wrote, and only those are copied, so the level data follows directly whichever
    // header kind was asked for.
    uint8_t header[DDS_MAX_HEADER_BYTES];
    size_t size = 0;
    // This is an EXPECT because the ASSERT macros return without a value and so compile only in
    // void functions. The same holds in the level readers below and in the lambdas that return an
    // HRESULT.
    EXPECT_EQ(MakeDdsHeader(d, kind, header, &size), S_OK);
    Bytes file(header, header + size);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Appends one pixel in the byte order A8R8G8B8 has in memory, lowest byte first: 0xFF204080
// becomes 80 40 20 FF, that is blue, green, red, alpha.
void PutArgb(Bytes* out, uint32_t argb) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(argb >> (8 * i)));
}

// A pattern whose 2x2 (or 2x2x2) box averages are exact integers at every level: each level of
// detail adds 2 where the parity of its coordinate bits is odd, which averages to 1 over any
// aligned box. So the expected levels below follow from integer averages, whatever rounding
// the filter uses.
uint32_t Pattern(uint32_t x, uint32_t y, uint32_t z) {
    // The three bits add 2, 8 and 32, so v runs from 0 to 42 and coordinates must stay below 8 for
    // the pattern not to repeat. Pattern(3, 0, 0) is 2 + 8 = 10. Halving turns the finest term
    // into the constant 1, the next into 4 and the last into 16, so a side of 8 ends in a single
    // pixel with v = 21.
    uint32_t v = 0, scale = 1;
    for (uint32_t k = 0; k < 3; ++k, scale *= 4) v += scale * 2 * (((x >> k) ^ (y >> k) ^ (z >> k)) & 1);
    return v;
}
// Builds a pixel whose channels are all linear in the pattern, so each of them averages exactly
// when the pattern does. The tag shifts red by 12, which makes the same pixel differ between two
// cube faces and shows a swapped face.
uint32_t PatternPixel(uint32_t x, uint32_t y, uint32_t z, uint32_t tag) {
    const uint32_t v = Pattern(x, y, z);
    // No channel may leave its byte, or it would spill into its neighbour. With v up to 42 and
    // tags up to 5, red reaches 42 + 60 = 102, green stays at 213 or above and blue reaches 126. A
    // larger pattern or tag needs these bounds worked out again.
    return 0xFF000000u | (v + 12 * tag) << 16 | (255 - v) << 8 | (3 * v);
}

// A level of A8R8G8B8 pixels as values, x fastest, then y, then z.
struct Level {
    // The vector must hold exactly w * h * d values in the order At computes. The functions that
    // build a Level get this by pushing pixels in nested z, y, x loops.
    uint32_t w, h, d;
    std::vector<uint32_t> px;
    uint32_t At(uint32_t x, uint32_t y, uint32_t z) const { return px[(size_t(z) * h + y) * w + x]; }
};

// The next level by exact integer averaging of each channel over 2x2x2 (or 2x2 when the depth
// is 1, or fewer along a side of 1).
Level Halve(const Level& a) {
    // A side of 1 stays 1 while the others go on halving, as in a mip chain: 8x4x2 gives 4x2x1,
    // then 2x1x1, then 1x1x1. Halving a 1x1x1 level returns an equal one, so a caller may halve
    // once more than it needs.
    Level b{a.w > 1 ? a.w / 2 : 1, a.h > 1 ? a.h / 2 : 1, a.d > 1 ? a.d / 2 : 1, {}};
    // The steps are both the stride in the source and the number of pixels averaged along a side.
    // For 8x4x2 that is 2 * 2 * 2 = 8 pixels, for 2x1x1 only 2. Without the 1 for a side of 1, At
    // would read past the level.
    const uint32_t sx = a.w > 1 ? 2 : 1, sy = a.h > 1 ? 2 : 1, sz = a.d > 1 ? 2 : 1;
    for (uint32_t z = 0; z < b.d; ++z)
        for (uint32_t y = 0; y < b.h; ++y)
            for (uint32_t x = 0; x < b.w; ++x) {
                uint32_t out = 0;
                // Channels are taken apart and averaged one by one, so no carry can pass between
                // them. A sum is at most 8 * 255 = 2040.
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t k = 0; k < sz; ++k) {
                        for (uint32_t j = 0; j < sy; ++j) {
                            for (uint32_t i = 0; i < sx; ++i) {
                                sum += (a.At(sx * x + i, sy * y + j, sz * z + k) >> (8 * c)) & 0xFF;
                            }
                        }
                    }
                    const uint32_t n = sx * sy * sz;
                    // This checks the test's own data. With a remainder, the division below would
                    // drop it, and the expected pixel would then depend on how the filter under
                    // test rounds.
                    EXPECT_EQ(sum % n, 0u) << "the pattern should average exactly";
                    out |= (sum / n) << (8 * c);
                }
                b.px.push_back(out);
            }
    return b;
}

// Makes a top level only. Smaller levels come from Halve, because evaluating the pattern at halved
// coordinates would not give the averages.
Level PatternLevel(uint32_t w, uint32_t h, uint32_t d, uint32_t tag) {
    Level l{w, h, d, {}};
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) l.px.push_back(PatternPixel(x, y, z, tag));
    return l;
}

// Writes the level's pixels without row or slice padding, slice after slice, which is how a DDS
// file stores an uncompressed level.
void Append(Bytes* out, const Level& l) {
    for (uint32_t p : l.px) PutArgb(out, p);
}

// Copies one level of one face into a Level for comparison with the computed one. It reads four
// bytes per pixel, so the texture must be A8R8G8B8. The size query takes no face because all six
// faces of a cube share their level sizes.
Level ReadFace(IDirect3DCubeTexture8* cube, uint32_t face, uint32_t level) {
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(cube->GetLevelDesc(level, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    Level l{desc.Width, desc.Height, 1, {}};
    D3DLOCKED_RECT locked{};
    // The face number is cast straight to the Direct3D enumeration, which counts from 0 in the
    // order +X, -X, +Y, -Y, +Z, -Z. A DDS cube map stores its faces in the same order, so index f
    // means the same face in the file and in the texture.
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (uint32_t y = 0; y < l.h; ++y) {
        // Rows start Pitch bytes apart, and the pitch may be larger than 4 * w, so the row address
        // can't be derived from the width.
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        for (uint32_t x = 0; x < l.w; ++x) {
            uint32_t v;
            // memcpy reads the pixel without assuming that the row is aligned for a 32-bit value.
            std::memcpy(&v, row + 4 * x, 4);
            l.px.push_back(v);
        }
    }
    // The unlock must come before the return, since the fixture checks that no lock is left
    // behind.
    cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
    return l;
}

// Tightly packed rows of a cube face's level, any format.
Bytes ReadFaceBytes(IDirect3DCubeTexture8* cube, uint32_t face, uint32_t level) {
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(cube->GetLevelDesc(level, &desc), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    Bytes out;
    // Rows are counted in the format's own units, so block-compressed levels work too: a 16x16
    // DXT1 level has 4 rows of four 8-byte blocks, not 16 rows of pixels. Dropping the pitch
    // padding lets the result be compared byte for byte with another texture's level.
    const uint32_t rowBytes = test::RowBytes(desc.Format, desc.Width);
    for (uint32_t r = 0; r < test::RowCount(desc.Format, desc.Height); ++r) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(r) * locked.Pitch;
        out.insert(out.end(), row, row + rowBytes);
    }
    cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
    return out;
}

// The volume counterpart of ReadFace, with the same limit to A8R8G8B8. One lock covers all slices
// of the level, and the depth comes from the level's own description because it halves along with
// the other sides.
Level ReadVolume(IDirect3DVolumeTexture8* volume, uint32_t level) {
    D3DVOLUME_DESC desc{};
    EXPECT_EQ(volume->GetLevelDesc(level, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    Level l{desc.Width, desc.Height, desc.Depth, {}};
    D3DLOCKED_BOX locked{};
    EXPECT_EQ(volume->LockBox(level, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (uint32_t z = 0; z < l.d; ++z)
        for (uint32_t y = 0; y < l.h; ++y) {
            // Slices and rows have separate pitches, and each may include padding. A slice offset
            // must come from SlicePitch, not from RowPitch times the height.
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(z) * locked.SlicePitch +
                                 size_t(y) * locked.RowPitch;
            for (uint32_t x = 0; x < l.w; ++x) {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                l.px.push_back(v);
            }
        }
    volume->UnlockBox(level);
    return l;
}

void ExpectLevel(const Level& got, const Level& want, const std::string& what) {
    // The sizes are compared first so that the pixel loop can index both levels with one counter.
    // A failed ASSERT leaves only this helper, so the calling test goes on to its next level and a
    // wrong level reports one pixel instead of all.
    ASSERT_EQ(got.w, want.w) << what;
    ASSERT_EQ(got.h, want.h) << what;
    ASSERT_EQ(got.d, want.d) << what;
    for (size_t i = 0; i < want.px.size(); ++i) {
        ASSERT_EQ(got.px[i], want.px[i]) << what << ", pixel " << i << std::hex;
    }
}

// An 8x8 A8R8G8B8 cube map holding fileLevels levels per face, face f tagged f.
Bytes PatternCube(uint32_t fileLevels, std::vector<std::vector<Level>>* expected, uint32_t totalLevels) {
    // The header announces fileLevels levels per face, so totalLevels must be at least as large or
    // the data would come out too short for its header.
    DdsDescription d{D3DFMT_A8R8G8B8, 8, 8, fileLevels};
    d.cube = true;
    Bytes data;
    expected->assign(6, {});
    // A DDS cube map keeps all levels of one face together before the next face begins, hence the
    // level loop inside the face loop. Levels from fileLevels up to totalLevels go only into the
    // expected list: they are the ones the loader has to make.
    for (uint32_t f = 0; f < 6; ++f) {
        Level l = PatternLevel(8, 8, 1, f);
        for (uint32_t k = 0; k < totalLevels; ++k) {
            if (k < fileLevels) Append(&data, l);
            (*expected)[f].push_back(l);
            // Every level is derived from the one above, whether or not it is stored, so stored
            // and generated levels follow one continuous chain: 8, 4, 2, 1.
            l = Halve(l);
        }
    }
    return DdsFile(d, data);
}

// Adds to the device fixture a way to run a test against a device with other cube and volume
// limits. Tests that don't call UseCaps run on the fixture's own device.
class CubeVolumeLoadTest : public DeviceTest {
protected:
    // A profile of the default device (cube and volume textures with mipmaps) with caps bits
    // taken away and a smaller volume extent.
    void UseCaps(DWORD removeCaps, DWORD addCaps = 0, DWORD maxVolumeExtent = 256, DWORD maxTexture = 2048) {
        // Each call starts again from the default profile, so the changes of an earlier call don't
        // carry over to the next table row. Bits are removed before others are added, so a bit
        // named in both ends up set.
        SoftwareDeviceProfile p = DefaultSoftwareDeviceProfile();
        p.caps.TextureCaps = (p.caps.TextureCaps & ~removeCaps) | addCaps;
        p.caps.MaxVolumeExtent = maxVolumeExtent;
        p.caps.MaxTextureWidth = p.caps.MaxTextureHeight = maxTexture;
        UseProfile(p);
    }
};

// Varies how much of the four-level chain the file supplies. With one stored level three are
// generated, with two the last two are, and with four none are, so copying and generating are both
// compared with the same expected pixels.
TEST_F(CubeVolumeLoadTest, CubeFacesAndLevelsHoldTheFilePixelsAndTheirBoxAverages) {
    for (uint32_t fileLevels : {1u, 2u, 4u}) {
        SCOPED_TRACE(testing::Message() << fileLevels << " file levels");
        std::vector<std::vector<Level>> expected;
        const Bytes file = PatternCube(fileLevels, &expected, 4);
        ImageInfo info{};
        HRESULT hr = Call([&] {
            IDirect3DCubeTexture8* cube = nullptr;
            // The zeros take the edge and the full chain from the file. The image itself needs no
            // resizing, so its filter is FILTER_NONE, while the mip filter stays at the default
            // that makes the missing levels.
            const HRESULT r = LoadCubeTextureFromMemoryEx(device(), file.data(), UINT(file.size()), 0, 0, 0,
                                                          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, FILTER_NONE, DEFAULT_VALUE,
                                                          0, &info, nullptr, &cube);
            if (FAILED(r)) return r;
            EXPECT_EQ(cube->GetLevelCount(), 4u);
            for (uint32_t f = 0; f < 6; ++f)
                for (uint32_t k = 0; k < 4; ++k)
                    ExpectLevel(ReadFace(cube, f, k), expected[f][k],
                                "face " + std::to_string(f) + " level " + std::to_string(k));
            // The texture is released inside the lambda, before Call returns, because the load
            // runs under the fixture's leak check.
            cube->Release();
            return r;
        });
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(info.width, 8u);
        // The info describes the file, not the texture: the level count is what the header stored,
        // although the texture has four levels each time.
        EXPECT_EQ(info.mipLevels, fileLevels);
        EXPECT_EQ(info.depth, 1u);
    }
}

// Each face is converted and its missing levels made exactly as the plain loader does for a
// 2D file of that face alone: random pixels, a change of format, and each way of making levels.
TEST_F(CubeVolumeLoadTest, EachFaceLoadsAsThePlainLoaderLoadsThatFace) {
    struct Case {
        const char* name;
        D3DFORMAT format;
        DWORD filter, mipFilter;
        bool gammaCorrectMips, highQualityDxt;
    };
    const Case cases[] = {
        {"R5G6B5, default filters", D3DFMT_R5G6B5, DEFAULT_VALUE, DEFAULT_VALUE, false, false},
        {"A4R4G4B4, tent mip filter", D3DFMT_A4R4G4B4, DEFAULT_VALUE, FILTER_TRIANGLE, false, false},
        {"DXT1, point", D3DFMT_DXT1, FILTER_POINT, FILTER_POINT, false, false},
        {"X8R8G8B8, linear mip filter with dither", D3DFMT_X8R8G8B8, FILTER_LINEAR, FILTER_LINEAR | FILTER_DITHER,
         false, false},
        {"A8R8G8B8, box mips in linear light", D3DFMT_A8R8G8B8, DEFAULT_VALUE, DEFAULT_VALUE, true, false},
        {"DXT5, quality encoder, tent mips in linear light", D3DFMT_DXT5, DEFAULT_VALUE, FILTER_TRIANGLE, true, true},
    };
    // A fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<Bytes> faceLevels(6);
    Bytes cubeData;
    for (uint32_t f = 0; f < 6; ++f) {
        // Each face gets a 16x16 and an 8x8 level, 1024 + 256 = 1280 bytes. The second is random
        // on its own and no reduction of the first, so it matters to the result whether a loader
        // keeps it or remakes it, and from which level it makes the rest.
        for (uint32_t k = 0, e = 16; k < 2; ++k, e /= 2) {
            for (uint32_t i = 0; i < e * e; ++i) PutArgb(&faceLevels[f], random());
        }
        // The same bytes are kept per face as well, so that the plain files built later hold
        // exactly what the cube file holds.
        cubeData.insert(cubeData.end(), faceLevels[f].begin(), faceLevels[f].end());
    }
    DdsDescription cubeDesc{D3DFMT_A8R8G8B8, 16, 16, 2};
    cubeDesc.cube = true;
    // The cube file has the DX10 header and the plain files below have the classic one, so the
    // comparison also spans both header kinds.
    const Bytes cubeFile = DdsFile(cubeDesc, cubeData, DDS_HEADER_DX10);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOptions options;
        options.gammaCorrectMips = c.gammaCorrectMips;
        options.highQualityDxt = c.highQualityDxt;
        // Filled inside the lambda as [face][level], because the cube is already released when the
        // comparison starts.
        std::vector<std::vector<Bytes>> cubeLevels(6);
        ASSERT_EQ(Call([&] {
                      IDirect3DCubeTexture8* cube = nullptr;
                      // Edge and level count are DEFAULT_VALUE here, while the plain load below
                      // passes 0. Both must end at the file's 16 pixels with the full chain of 16,
                      // 8, 4, 2, 1.
                      const HRESULT r = LoadCubeTextureFromMemoryWithOptions(
                          device(), cubeFile.data(), UINT(cubeFile.size()), DEFAULT_VALUE, DEFAULT_VALUE, 0, c.format,
                          D3DPOOL_MANAGED, c.filter, c.mipFilter, 0, nullptr, nullptr, &cube, options);
                      if (FAILED(r)) return r;
                      EXPECT_EQ(cube->GetLevelCount(), 5u);
                      for (uint32_t f = 0; f < 6; ++f)
                          for (uint32_t k = 0; k < cube->GetLevelCount(); ++k)
                              cubeLevels[f].push_back(ReadFaceBytes(cube, f, k));
                      cube->Release();
                      return r;
                  }),
                  S_OK);
        for (uint32_t f = 0; f < 6; ++f) {
            const Bytes plainFile = DdsFile(DdsDescription{D3DFMT_A8R8G8B8, 16, 16, 2}, faceLevels[f]);
            test::TextureRef plain;
            ASSERT_EQ(LoadTextureFromMemoryWithOptions(device(), plainFile.data(), UINT(plainFile.size()), 0, 0, 0, 0,
                                                       c.format, D3DPOOL_MANAGED, c.filter, c.mipFilter, 0, nullptr,
                                                       nullptr, plain.Out(), options),
                      S_OK);
            // This must stop the test on a mismatch, since the loop below reads levels 0 to 4 of
            // the plain texture.
            ASSERT_EQ(plain->GetLevelCount(), 5u);
            for (uint32_t k = 0; k < 5; ++k) {
                // The bytes must be identical, with no tolerance even for DXT blocks or dithered
                // pixels. A cube path that converted, filtered or encoded in any other way than
                // the plain loader would show here.
                EXPECT_EQ(cubeLevels[f][k], ReadLevel(plain.get(), k)) << "face " << f << " level " << k;
            }
        }
    }
}

TEST_F(CubeVolumeLoadTest, VolumeLevelsHoldTheFileSlicesAndTheir3DBoxAverages) {
    struct Case {
        const char* name;
        uint32_t w, h, d, fileLevels;
        DdsHeaderKind kind;
    };
    // The shapes cover different ends of the chain. 4x4x4 has 3 levels, two of them generated.
    // 8x4x2 has 4, of which the file holds 8x4x2 and 4x2x1, so the rest are made from a depth of
    // 1. 2x2x8 also has 4, because the depth alone keeps the chain going through 1x1x4 and 1x1x2.
    const Case cases[] = {
        {"4x4x4, one level, classic", 4, 4, 4, 1, DDS_HEADER_CLASSIC},
        {"8x4x2, two levels, DX10", 8, 4, 2, 2, DDS_HEADER_DX10},
        {"2x2x8, every level, classic", 2, 2, 8, 4, DDS_HEADER_CLASSIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Level> expected{PatternLevel(c.w, c.h, c.d, 1)};
        // The chain ends only when all three sides are 1, so its length follows the longest side,
        // depth included.
        while (expected.back().w > 1 || expected.back().h > 1 || expected.back().d > 1) {
            expected.push_back(Halve(expected.back()));
        }
        Bytes data;
        // A DDS volume stores all slices of a level before the next level, which is the order
        // Append produces when called level by level.
        for (uint32_t k = 0; k < c.fileLevels; ++k) Append(&data, expected[k]);
        DdsDescription desc{D3DFMT_A8R8G8B8, c.w, c.h, c.fileLevels};
        desc.volume = true;
        desc.depth = c.d;
        const Bytes file = DdsFile(desc, data, c.kind);
        ImageInfo info{};
        ASSERT_EQ(Call([&] {
                      IDirect3DVolumeTexture8* volume = nullptr;
                      const HRESULT r = LoadVolumeTextureFromMemoryEx(
                          device(), file.data(), UINT(file.size()), 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                          FILTER_NONE, DEFAULT_VALUE, 0, &info, nullptr, &volume);
                      if (FAILED(r)) return r;
                      EXPECT_EQ(volume->GetLevelCount(), expected.size());
                      // The loop is bounded by both counts, so a wrong level count is reported
                      // above without indexing past the expected levels.
                      for (uint32_t k = 0; k < volume->GetLevelCount() && k < expected.size(); ++k) {
                          ExpectLevel(ReadVolume(volume, k), expected[k], "level " + std::to_string(k));
                      }
                      volume->Release();
                      return r;
                  }),
                  S_OK);
        EXPECT_EQ(info.depth, c.d);
        EXPECT_EQ(info.mipLevels, c.fileLevels);
    }
}

// Every mip filter makes the missing levels in all three directions, by resampling the file's
// level (tent, linear) or from the level above (point): a volume of one colour keeps it.
TEST_F(CubeVolumeLoadTest, VolumeMipFiltersResampleInDepth) {
    for (DWORD mipFilter : {DWORD(FILTER_TRIANGLE), DWORD(FILTER_LINEAR), DWORD(FILTER_POINT)}) {
        SCOPED_TRACE(testing::Message() << "mip filter " << mipFilter);
        Bytes data;
        // 64 pixels fill 4x4x4. A single colour makes the expected result independent of the
        // filter's shape: weights that don't add up to 1, or samples taken from outside the
        // volume, would change it. The three colour channels differ, so a swapped channel shows
        // too.
        for (uint32_t i = 0; i < 64; ++i) PutArgb(&data, 0xFF204080u);
        DdsDescription desc{D3DFMT_A8R8G8B8, 4, 4, 1};
        desc.volume = true;
        desc.depth = 4;
        const Bytes file = DdsFile(desc, data);
        ASSERT_EQ(Call([&] {
                      IDirect3DVolumeTexture8* volume = nullptr;
                      const HRESULT r = LoadVolumeTextureFromMemoryEx(
                          device(), file.data(), UINT(file.size()), 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                          FILTER_NONE, mipFilter, 0, nullptr, nullptr, &volume);
                      if (FAILED(r)) return r;
                      EXPECT_EQ(volume->GetLevelCount(), 3u);
                      // Level 0 is the file's own data, so the check starts with the two generated
                      // levels, 2x2x2 and 1x1x1.
                      for (uint32_t k = 1; k < 3; ++k) {
                          const Level l = ReadVolume(volume, k);
                          for (uint32_t p : l.px) EXPECT_EQ(p, 0xFF204080u) << "level " << k;
                      }
                      volume->Release();
                      return r;
                  }),
                  S_OK);
    }
}

// Linear-light mips reach the volume's 3D box filter: black and white slices average to the
// grey of linear light (188), not of the stored values (128).
TEST_F(CubeVolumeLoadTest, VolumeMipsHonourLinearLight) {
    Bytes data;
    // Slice 0 is black and slice 1 white, both opaque. Within a slice all pixels are equal, so
    // only averaging across the depth can give a grey.
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t i = 0; i < 4; ++i) PutArgb(&data, z == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    DdsDescription desc{D3DFMT_A8R8G8B8, 2, 2, 1};
    desc.volume = true;
    desc.depth = 2;
    const Bytes file = DdsFile(desc, data);
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear light" : "as stored");
        LoadOptions options;
        options.gammaCorrectMips = linear;
        ASSERT_EQ(Call([&] {
                      IDirect3DVolumeTexture8* volume = nullptr;
                      const HRESULT r = LoadVolumeTextureFromMemoryWithOptions(
                          device(), file.data(), UINT(file.size()), 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                          FILTER_NONE, DEFAULT_VALUE, 0, nullptr, nullptr, &volume, options);
                      if (FAILED(r)) return r;
                      const Level top = ReadVolume(volume, 1);
                      // Four of the eight pixels are 0 and four are 255. As stored, the mean is
                      // 127.5, which rounds to 128. In linear light the mean is 0.5, which the
                      // sRGB curve encodes as about 0.735, and 0.735 * 255 rounds to 188.
                      const uint32_t grey = linear ? 188 : 128;
                      // Comparing with a one-element vector also checks that level 1 is a single
                      // pixel. Alpha must stay 255 in both modes.
                      EXPECT_EQ(top.px, std::vector<uint32_t>{0xFF000000u | grey << 16 | grey << 8 | grey});
                      volume->Release();
                      return r;
                  }),
                  S_OK);
    }
}

TEST_F(CubeVolumeLoadTest, CubeRequirementsFollowTheCubeCaps) {
    struct Case {
        const char* name;
        DWORD remove, add, maxTexture;
        UINT edge, levels;
        D3DFORMAT format;
        HRESULT result;
        UINT wantEdge, wantLevels;
    };
    // Level counts follow from the fitted edge, not the requested one: 256 gives 9, 6 raised to 8
    // gives 4, and 100 cut to 64 gives 7. An edge of 6 that may stay 6 gets one level. In the DXT
    // row the edge grows to 8 to hold whole 4x4 blocks, and the 3 levels asked for are kept
    // although 8 would allow 4.
    const Case cases[] = {
        {"default edge, full chain", 0, 0, 2048, DEFAULT_VALUE, 0, D3DFMT_A8R8G8B8, S_OK, 256, 9},
        {"no cube textures", D3DPTEXTURECAPS_CUBEMAP, 0, 2048, 16, 0, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE, 0, 0},
        {"power of two", 0, D3DPTEXTURECAPS_CUBEMAP_POW2, 2048, 6, 0, D3DFMT_A8R8G8B8, S_OK, 8, 4},
        {"not a power of two: one level", 0, 0, 2048, 6, 0, D3DFMT_A8R8G8B8, S_OK, 6, 1},
        {"no cube mipmaps", D3DPTEXTURECAPS_MIPCUBEMAP, 0, 2048, 16, 0, D3DFMT_A8R8G8B8, S_OK, 16, 1},
        {"largest side", 0, 0, 64, 100, 0, D3DFMT_A8R8G8B8, S_OK, 64, 7},
        {"DXT: whole blocks", 0, 0, 2048, 6, 3, D3DFMT_DXT1, S_OK, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseCaps(c.remove, c.add, 256, c.maxTexture);
        // The check takes its arguments by pointer and writes the fitted values back, so each row
        // works on copies and the table keeps its inputs.
        UINT edge = c.edge, levels = c.levels;
        D3DFORMAT format = c.format;
        LoadReport report;
        LoadOptions options;
        options.report = &report;
        EXPECT_EQ(Call([&] {
                      return CheckCubeTextureRequirementsWithOptions(device(), &edge, &levels, 0, &format,
                                                                     D3DPOOL_MANAGED, options);
                  }),
                  c.result);
        if (c.result != S_OK) {
            // One text serves every failing row, which works because the table has just one, the
            // device without cube maps. A row that fails for another reason would need its own
            // expected text.
            EXPECT_STREQ(report.reason, "the device makes no cube textures");
            continue;
        }
        EXPECT_EQ(edge, c.wantEdge);
        EXPECT_EQ(levels, c.wantLevels);
        EXPECT_EQ(format, c.format);
        // The plain form agrees.
        UINT edge2 = c.edge, levels2 = c.levels;
        D3DFORMAT format2 = c.format;
        // Called with the row's original inputs rather than the fitted ones, so it has to do the
        // same fitting and not merely accept values that already fit.
        EXPECT_EQ(CheckCubeTextureRequirements(device(), &edge2, &levels2, 0, &format2, D3DPOOL_MANAGED), S_OK);
        EXPECT_EQ(edge2, edge);
        EXPECT_EQ(levels2, levels);
    }
}

TEST_F(CubeVolumeLoadTest, VolumeRequirementsFollowTheVolumeCaps) {
    struct Case {
        const char* name;
        DWORD remove, add, extent;
        UINT w, h, d, levels;
        DWORD usage;
        HRESULT result;
        UINT wantW, wantH, wantD, wantLevels;
    };
    // Depth counts like the other sides: 4x4x16 has 5 levels because of its depth, and 4x4x3 gets
    // one level because 3 is no power of two. Default arguments give 256x256 but a depth of 1.
    // With an extent of 32, 64x8x100 becomes 32x8x32 with 6 levels, and where powers of two are
    // required, 5x4x3 becomes 8x4x4 with 4.
    const Case cases[] = {
        {"depth is the longest side", 0, 0, 256, 4, 4, 16, 0, 0, S_OK, 4, 4, 16, 5},
        {"defaults", 0, 0, 256, DEFAULT_VALUE, DEFAULT_VALUE, DEFAULT_VALUE, 0, 0, S_OK, 256, 256, 1, 9},
        {"extent", 0, 0, 32, 64, 8, 100, 0, 0, S_OK, 32, 8, 32, 6},
        {"power of two", 0, D3DPTEXTURECAPS_VOLUMEMAP_POW2, 256, 5, 4, 3, 0, 0, S_OK, 8, 4, 4, 4},
        {"depth not a power of two", 0, 0, 256, 4, 4, 3, 0, 0, S_OK, 4, 4, 3, 1},
        {"no volume mipmaps", D3DPTEXTURECAPS_MIPVOLUMEMAP, 0, 256, 8, 8, 8, 0, 0, S_OK, 8, 8, 8, 1},
        {"no volume textures", D3DPTEXTURECAPS_VOLUMEMAP, 0, 256, 8, 8, 8, 0, 0, D3DERR_NOTAVAILABLE, 0, 0, 0, 0},
        {"a usage", 0, 0, 256, 8, 8, 8, 0, D3DUSAGE_RENDERTARGET, D3DERR_INVALIDCALL, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseCaps(c.remove, c.add, c.extent);
        UINT w = c.w, h = c.h, d = c.d, levels = c.levels;
        D3DFORMAT format = D3DFMT_A8R8G8B8;
        LoadReport report;
        LoadOptions options;
        options.report = &report;
        EXPECT_EQ(Call([&] {
                      return CheckVolumeTextureRequirementsWithOptions(device(), &w, &h, &d, &levels, c.usage, &format,
                                                                       D3DPOOL_MANAGED, options);
                  }),
                  c.result);
        // After a refusal the sizes are not compared, so the zeros in the failing rows are only
        // fillers.
        if (c.result != S_OK) continue;
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        EXPECT_EQ(d, c.wantD);
        EXPECT_EQ(levels, c.wantLevels);
    }
    // Changes name the side and the cause.
    UseCaps(0, 0, 32);
    UINT w = 8, h = 8, d = 64, levels = 0;
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    // The format pointer is null here and the call must still succeed. Width and height of 8
    // already fit the extent of 32, so the depth is the side that has to change.
    ASSERT_EQ(CheckVolumeTextureRequirementsWithOptions(device(), &w, &h, &d, &levels, 0, nullptr, D3DPOOL_MANAGED,
                                                        options),
              S_OK);
    // The test stops here if no change was recorded, because the next check reads the first entry.
    ASSERT_GE(report.changeCount, 1u);
    char text[128];
    EXPECT_STREQ(DescribeFitChange(report.changes[0], text, sizeof text),
                 "depth 64 -> 32 (beyond the device's largest texture size)");
}

// A volume loaded onto a device that wants powers of two and has a small extent: the texture
// is fitted, and its levels still come out whole.
TEST_F(CubeVolumeLoadTest, VolumeLoadsAreFittedToTheDevice) {
    // With an extent of 4 and powers of two required, none of the file's sides of 6, 3 and 5 can
    // be kept, so the load has to shrink two sides and enlarge one.
    UseCaps(0, D3DPTEXTURECAPS_VOLUMEMAP_POW2, 4);
    Bytes data;
    // 6 * 3 * 5 = 90 pixels of one grey. Resampling to 4x4x4 must leave the colour as it is, so
    // each pixel of each level can be checked without working out filter weights.
    for (uint32_t i = 0; i < 6 * 3 * 5; ++i) PutArgb(&data, 0xFF808080u);
    DdsDescription desc{D3DFMT_A8R8G8B8, 6, 3, 1};
    desc.volume = true;
    desc.depth = 5;
    const Bytes file = DdsFile(desc, data);
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    ASSERT_EQ(Call([&] {
                  IDirect3DVolumeTexture8* volume = nullptr;
                  const HRESULT r = LoadVolumeTextureFromMemoryWithOptions(
                      device(), file.data(), UINT(file.size()), 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                      DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, &volume, options);
                  if (FAILED(r)) return r;
                  D3DVOLUME_DESC top{};
                  EXPECT_EQ(volume->GetLevelDesc(0, &top), S_OK);
                  EXPECT_EQ(top.Width, 4u);
                  EXPECT_EQ(top.Height, 4u);
                  EXPECT_EQ(top.Depth, 4u);
                  // The count follows the fitted size, not the file's: 4, 2, 1.
                  EXPECT_EQ(volume->GetLevelCount(), 3u);
                  for (uint32_t k = 0; k < 3; ++k)
                      for (uint32_t p : ReadVolume(volume, k).px) EXPECT_EQ(p, 0xFF808080u);
                  volume->Release();
                  return r;
              }),
              S_OK);
    // The report is read after the load has returned and tells about the whole of it: which
    // decoder took the file and what the fitting changed.
    EXPECT_STREQ(report.decoder, "DDS");
    EXPECT_EQ(report.changeCount, 3u);  // width 6 -> 4, height 3 -> 4, depth 5 -> 4
}

TEST_F(CubeVolumeLoadTest, FilesOfTheWrongKindAreRefusedWithTheirReason) {
    std::vector<std::vector<Level>> expected;
    // Only the file bytes matter in this test. The expected levels are filled because PatternCube
    // needs somewhere to put them.
    const Bytes cubeFile = PatternCube(1, &expected, 1);
    const Bytes plainFile = DdsFile(DdsDescription{D3DFMT_A8R8G8B8, 2, 2, 1}, Bytes(16, 0x7F));
    DdsDescription volumeDesc{D3DFMT_A8R8G8B8, 2, 2, 1};
    volumeDesc.volume = true;
    volumeDesc.depth = 2;
    const Bytes volumeFile = DdsFile(volumeDesc, Bytes(32, 0x7F));
    LoadReport report;
    LoadOptions options;
    options.report = &report;

    for (const Bytes* file : {&plainFile, &volumeFile}) {
        // A made-up pointer value, never dereferenced. Finding it unchanged after the call shows
        // that a refused load leaves the caller's pointer alone, which a null start value could
        // not tell apart from a pointer set to null.
        IDirect3DCubeTexture8* cube = reinterpret_cast<IDirect3DCubeTexture8*>(uintptr_t(0xBAD0));
        EXPECT_EQ(Call([&] {
                      return LoadCubeTextureFromMemoryWithOptions(device(), file->data(), UINT(file->size()), 0, 0, 0,
                                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DEFAULT_VALUE,
                                                                  DEFAULT_VALUE, 0, nullptr, nullptr, &cube, options);
                  }),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(report.result, D3DERR_INVALIDCALL);
        EXPECT_STREQ(report.reason, "the DDS file is not a cube map (it has 1 face; a cube texture needs 6)");
        EXPECT_EQ(cube, reinterpret_cast<IDirect3DCubeTexture8*>(uintptr_t(0xBAD0)));
    }
    for (const Bytes* file : {&plainFile, &cubeFile}) {
        IDirect3DVolumeTexture8* volume = nullptr;
        EXPECT_EQ(Call([&] {
                      return LoadVolumeTextureFromMemoryWithOptions(
                          device(), file->data(), UINT(file->size()), 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                          DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, &volume, options);
                  }),
                  D3DERR_INVALIDCALL);
        // The same phrase must appear for a plain file and for a cube map. Just this part of the
        // reason is matched, so the rest of the wording is left open.
        EXPECT_NE(std::string(report.reason).find("is not a volume texture"), std::string::npos) << report.reason;
        EXPECT_EQ(volume, nullptr);
    }
    // A device without cube textures: the fit says why.
    UseCaps(D3DPTEXTURECAPS_CUBEMAP);
    IDirect3DCubeTexture8* cube = nullptr;
    EXPECT_EQ(Call([&] {
                  return LoadCubeTextureFromMemoryWithOptions(device(), cubeFile.data(), UINT(cubeFile.size()), 0, 0,
                                                              0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DEFAULT_VALUE,
                                                              DEFAULT_VALUE, 0, nullptr, nullptr, &cube, options);
              }),
              D3DERR_NOTAVAILABLE);
    EXPECT_STREQ(report.reason, "the device makes no cube textures");
    // Not even a file the decoders know.
    const char junk[] = "not an image at all";
    // sizeof counts the terminating zero, so the loader gets 20 bytes that match no image format.
    EXPECT_EQ(LoadCubeTextureFromMemoryEx(device(), junk, sizeof junk, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                          DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, &cube),
              ERR_INVALID_DATA);
    // 0x80070003 is the Win32 error "path not found" as an HRESULT: the folder is missing, not
    // just the file. The output pointer is null in this call, and the path error must still be the
    // one reported.
    EXPECT_EQ(LoadVolumeTextureFromFileEx(device(), "/nonexistent/volume.dds", 0, 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                          D3DPOOL_MANAGED, DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, nullptr),
              HRESULT(0x80070003));
}

// Default-pool textures cannot be locked: both kinds are filled in system memory and handed
// over in one update.
TEST_F(CubeVolumeLoadTest, DefaultPoolLoadsGoThroughOneUpdate) {
    std::vector<std::vector<Level>> expected;
    const Bytes cubeFile = PatternCube(1, &expected, 4);
    DdsDescription volumeDesc{D3DFMT_A8R8G8B8, 2, 2, 1};
    volumeDesc.volume = true;
    volumeDesc.depth = 2;
    const Bytes volumeFile = DdsFile(volumeDesc, Bytes(32, 0x7F));
    // The counter is cleared after the files are built, so the total checked at the end belongs to
    // the two loads alone.
    instrumented().ResetCounts();
    EXPECT_EQ(Call([&] {
                  IDirect3DCubeTexture8* cube = nullptr;
                  HRESULT r = LoadCubeTextureFromMemoryEx(device(), cubeFile.data(), UINT(cubeFile.size()), 0, 0, 0,
                                                          D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, DEFAULT_VALUE,
                                                          DEFAULT_VALUE, 0, nullptr, nullptr, &cube);
                  if (SUCCEEDED(r)) cube->Release();
                  IDirect3DVolumeTexture8* volume = nullptr;
                  // The volume is loaded only if the cube load succeeded, so r keeps the first
                  // failure and the check on Call reports that code.
                  if (SUCCEEDED(r))
                      r = LoadVolumeTextureFromMemoryEx(device(), volumeFile.data(), UINT(volumeFile.size()), 0, 0, 0,
                                                        0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, DEFAULT_VALUE,
                                                        DEFAULT_VALUE, 0, nullptr, nullptr, &volume);
                  if (SUCCEEDED(r)) volume->Release();
                  return r;
              }),
              S_OK);
    // One update for each texture, whatever it contains. The cube alone has 6 faces of 4 levels,
    // so handing surfaces over singly would take 24 calls.
    EXPECT_EQ(instrumented().updateTextureCalls, 2);
}

// The plain loader keeps reading a cube map's first face and a classic volume file as the
// plain chain of its bytes (its first slice is level 0).
TEST_F(CubeVolumeLoadTest, ThePlainLoaderKeepsItsReadingOfBothKinds) {
    std::vector<std::vector<Level>> expected;
    const Bytes cubeFile = PatternCube(1, &expected, 4);
    test::TextureRef texture;
    // One level is requested, so only the first level is read from the file and nothing is
    // generated.
    ASSERT_EQ(LoadTextureFromMemoryEx(device(), cubeFile.data(), UINT(cubeFile.size()), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                      D3DPOOL_MANAGED, FILTER_NONE, DEFAULT_VALUE, 0, nullptr, nullptr, texture.Out()),
              S_OK);
    Bytes face0;
    Append(&face0, expected[0][0]);
    // Face 0 has tag 0, and any other face would differ by at least 12 in the red of each pixel,
    // so a wrong face can't pass.
    EXPECT_EQ(ReadLevel(texture.get(), 0), face0);

    Bytes slices;
    // The first four pixels are slice 0 and the other four slice 1, in different colours, so that
    // reading the wrong slice would show.
    for (uint32_t i = 0; i < 8; ++i) PutArgb(&slices, i < 4 ? 0xFF112233u : 0xFF445566u);
    DdsDescription volumeDesc{D3DFMT_A8R8G8B8, 2, 2, 1};
    volumeDesc.volume = true;
    volumeDesc.depth = 2;
    const Bytes volumeFile = DdsFile(volumeDesc, slices);
    ImageInfo info{};
    test::TextureRef plain;
    ASSERT_EQ(LoadTextureFromMemoryEx(device(), volumeFile.data(), UINT(volumeFile.size()), 0, 0, 1, 0,
                                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, FILTER_NONE, DEFAULT_VALUE, 0, &info, nullptr,
                                      plain.Out()),
              S_OK);
    // The plain loader reports a depth of 1 although the header says 2, in keeping with its
    // reading of the file as a 2D image.
    EXPECT_EQ(info.depth, 1u);
    // A 2x2 level of 4-byte pixels is 16 bytes, which is exactly the first slice.
    EXPECT_EQ(ReadLevel(plain.get(), 0), Bytes(slices.begin(), slices.begin() + 16));
}

}  // namespace
}  // namespace texload
