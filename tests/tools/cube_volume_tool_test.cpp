// The texload tool on cube maps and volumes: DDS to DDS keeping every face and slice, one face
// or one slice to PNG, what info says of them, and the usage errors of --face and --slice.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_paths.h"
#include <texload/dds.h>
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {
namespace {

using test::RunProcess;
using test::TempDir;

// Built from the TEXLOAD_BIN_DIR macro, which the build must define as a string. The tests start
// the program at this path as a separate process.
const std::string TOOL = std::string(TEXLOAD_BIN_DIR) + "/texload";

// Splits each line at its first ": ", so "file.faces: 6" gives the key "file.faces" and the value
// "6", and a value may itself contain a colon. Lines without the separator are skipped, and a
// repeated key keeps its last value. Looking up an absent key with [] gives an empty string, which
// fails the comparison.
std::map<std::string, std::string> ParseInfo(const std::string& out) {
    std::map<std::string, std::string> keys;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return keys;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string
    // and no error of its own.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A DDS file of A8R8G8B8 pixels, given in file order, and the header's length.
std::string DdsFile(const DdsDescription& d, const std::vector<uint32_t>& pixels, DdsHeaderKind kind,
                    size_t* headerBytes = nullptr) {
    // The buffer has room for the largest header; size then tells how many bytes this kind really
    // used, and no more than those go into the file.
    uint8_t header[DDS_MAX_HEADER_BYTES];
    size_t size = 0;
    EXPECT_EQ(MakeDdsHeader(d, kind, header, &size), S_OK);
    if (headerBytes) *headerBytes = size;
    std::string file(reinterpret_cast<const char*>(header), size);
    // Copies the value in the machine's byte order. On a little-endian machine that is B, G, R, A,
    // the order in which A8R8G8B8 pixels are stored.
    for (uint32_t p : pixels) file.append(reinterpret_cast<const char*>(&p), 4);
    return file;
}

// Face f of the 8x8 cube: red tells the face, green and blue the position.
uint32_t CubePixel(uint32_t f, uint32_t x, uint32_t y) { return 0xFF000000u | (40 * f) << 16 | (30 * x) << 8 | (30 * y); }

// The file holds the top level alone, 6 * 64 = 384 pixels, so smaller levels have to be made by
// the tool. The largest channel values are 40 * 5 = 200 and 30 * 7 = 210, so none spills into its
// neighbour and each pixel of the cube is unique.
std::string CubeFile(DdsHeaderKind kind = DDS_HEADER_CLASSIC, size_t* headerBytes = nullptr) {
    std::vector<uint32_t> pixels;
    // Face is the outermost loop and x the innermost, as DDS stores whole faces one after another,
    // row by row.
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) pixels.push_back(CubePixel(f, x, y));
    DdsDescription d{D3DFMT_A8R8G8B8, 8, 8, 1};
    d.cube = true;
    return DdsFile(d, pixels, kind, headerBytes);
}

// A 4x4x4 volume whose slice z is one colour, red 40 z: the box filter's level 1 has slices of
// red 20 and 100.
uint32_t SliceColor(uint32_t red) { return 0xFF000000u | red << 16 | 0x80 << 8 | 0x10; }

std::string VolumeFile(DdsHeaderKind kind = DDS_HEADER_CLASSIC, size_t* headerBytes = nullptr) {
    std::vector<uint32_t> pixels;
    // Slices follow each other as a whole, with reds of 0, 40, 80 and 120. Since each slice is a
    // single colour, x and y do not matter and one counter over its 16 pixels is enough.
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t i = 0; i < 16; ++i) pixels.push_back(SliceColor(40 * z));
    DdsDescription d{D3DFMT_A8R8G8B8, 4, 4, 1};
    d.volume = true;
    d.depth = 4;
    return DdsFile(d, pixels, kind, headerBytes);
}

// The pixels of an image file as A8R8G8B8 values, through the library.
std::vector<uint32_t> Pixels(const std::string& path, uint32_t* width = nullptr) {
    PlainImage image;
    // This check records a failure but does not stop the function, so the null test on the level
    // below is still needed.
    EXPECT_EQ(DecodeImageFileToPixels(path.c_str(), D3DFMT_A8R8G8B8, &image), S_OK) << path;
    std::vector<uint32_t> out;
    const PlainLevel* level = image.Level(0, 0);
    // A missing level gives an empty list and leaves *width untouched, so callers should check the
    // number of pixels.
    if (!level) return out;
    if (width) *width = level->width;
    for (uint32_t y = 0; y < level->height; ++y) {
        for (uint32_t x = 0; x < level->width; ++x) {
            uint32_t v;
            // Rows are found through the pitch, in bytes, because a row may be longer than 4 *
            // width. memcpy reads the pixel without asking for an aligned address.
            std::memcpy(&v, level->bits + size_t(y) * level->pitch + 4 * x, 4);
            out.push_back(v);
        }
    }
    return out;
}

TEST(ToolCubeVolume, ACubeMapConvertsToACubeMapWithEveryFace) {
    TempDir dir;
    size_t inHeader = 0;
    const std::string input = CubeFile(DDS_HEADER_CLASSIC, &inHeader);
    const std::string cube = dir.Write("cube.dds", input);
    for (const char* header : {"classic", "dx10"}) {
        SCOPED_TRACE(header);
        const std::string out = dir.File(std::string("same-") + header + ".dds");
        // --levels 1 keeps the output to the level that the input has; otherwise the smaller
        // levels would follow each face and the pixel data could not match.
        auto r = RunProcess(TOOL, {"convert", cube, "-o", out, "--levels", "1", "--dds-header", header});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string written = ReadFile(out);
        // A classic header is 128 bytes, 4 of magic and 124 of description. The DX10 form adds 20
        // more.
        const size_t outHeader = std::string(header) == "dx10" ? 148 : 128;
        // The six faces' pixels, unchanged and in order.
        EXPECT_EQ(written.substr(outHeader), input.substr(inHeader));
        auto info = ParseInfo(RunProcess(TOOL, {"info", out}).out);
        EXPECT_EQ(info["file.faces"], "6");
        EXPECT_EQ(info["texture.faces"], "6");
    }
    // A format option still works, and the levels are made for every face.
    const std::string dxt = dir.File("dxt.dds");
    // Without --levels the full chain is made: 8, 4, 2, 1 are 4 levels. BC1 is another name for
    // DXT1, which is the name info prints.
    auto r = RunProcess(TOOL, {"convert", cube, "-o", dxt, "--format", "BC1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto info = ParseInfo(RunProcess(TOOL, {"info", dxt}).out);
    EXPECT_EQ(info["file.format"], "DXT1");
    EXPECT_EQ(info["file.levels"], "4");
    EXPECT_EQ(info["header.faces"], "6");
}

TEST(ToolCubeVolume, OneFaceConvertsToPng) {
    TempDir dir;
    const std::string cube = dir.Write("cube.dds", CubeFile(DDS_HEADER_DX10));
    // Straight from the file's pixels, and through the device (a texture option given).
    for (bool device : {false, true}) {
        for (uint32_t f = 0; f < 6; ++f) {
            SCOPED_TRACE(testing::Message() << "face " << f << (device ? " through the device" : ""));
            const std::string out = dir.File("face" + std::to_string(f) + ".png");
            // The second pass writes to the same six names as the first, so -y goes with the
            // command to let it replace them.
            std::vector<std::string> args{"convert", cube, "-o", out, "-y", "--face", std::to_string(f)};
            // The format is the one the file already has, so the option changes the route and not
            // the pixels; both passes can expect the same values.
            if (device) args.insert(args.end(), {"--format", "A8R8G8B8"});
            auto r = RunProcess(TOOL, args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::vector<uint32_t> got = Pixels(out);
            ASSERT_EQ(got.size(), 64u);
            // Turns the index back into a position: pixel 10 is x 2, y 1, and on face 1 it must be
            // 0xFF283C1E, from red 40, green 60 and blue 30.
            for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(got[i], CubePixel(f, i % 8, i / 8)) << "pixel " << i;
        }
    }
    // A level below the file's is made per face.
    const std::string small = dir.File("small.png");
    // Level 3 of an 8x8 face is 1x1, and the file stores level 0 alone, so the tool has to reduce
    // the face. The checks below cover its size and not its colour.
    ASSERT_EQ(RunProcess(TOOL, {"convert", cube, "-o", small, "--face", "5", "--level", "3"}).exitCode, 0);
    uint32_t width = 0;
    EXPECT_EQ(Pixels(small, &width).size(), 1u);
    EXPECT_EQ(width, 1u);
}

TEST(ToolCubeVolume, AVolumeConvertsToAVolumeAndOneSliceToPng) {
    TempDir dir;
    const std::string volume = dir.Write("volume.dds", VolumeFile());
    const std::string out = dir.File("out.dds");
    // No --levels is given, so the output carries the whole chain and can serve as a second source
    // below.
    auto r = RunProcess(TOOL, {"convert", volume, "-o", out, "--dds-header", "dx10"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto info = ParseInfo(RunProcess(TOOL, {"info", out}).out);
    EXPECT_EQ(info["file.depth"], "4");
    EXPECT_EQ(info["file.levels"], "3");  // 4x4x4, 2x2x2, 1x1x1
    EXPECT_EQ(info["texture.depth"], "4");
    EXPECT_EQ(info["file.faces"], "1");

    struct Case {
        const char* level;
        const char* slice;
        uint32_t red, pixels;
    };
    // The depth halves along with the other sides, so level 1 has two slices of 2x2 and level 2 a
    // single pixel. Its red is the mean of 20 and 100, which is 60. Green and blue are the same
    // throughout, so averaging leaves them alone.
    const Case cases[] = {{"0", "0", 0, 16}, {"0", "3", 120, 16}, {"1", "0", 20, 4}, {"1", "1", 100, 4}, {"2", "0", 60, 1}};
    // The first source stores one level and the tool must make the others; the second has all
    // three stored. Both must give the same slices.
    for (const std::string& source : {volume, out}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(source + " level " + c.level + " slice " + c.slice);
            const std::string png = dir.File("slice.png");
            r = RunProcess(TOOL, {"convert", source, "-o", png, "-y", "--level", c.level, "--slice", c.slice});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::vector<uint32_t> got = Pixels(png);
            ASSERT_EQ(got.size(), c.pixels);
            for (uint32_t p : got) EXPECT_EQ(p, SliceColor(c.red));
        }
    }
}

TEST(ToolCubeVolume, InfoNamesFacesAndDepth) {
    TempDir dir;
    const std::string cube = dir.Write("cube.dds", CubeFile());
    const std::string volume = dir.Write("volume.dds", VolumeFile(DDS_HEADER_DX10));
    auto json = RunProcess(TOOL, {"info", cube, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The closing brace in the text sought pins "faces" as the last key of its object.
    EXPECT_NE(json.out.find("\"format\": \"A8R8G8B8\", \"faces\": 6}"), std::string::npos) << json.out;
    json = RunProcess(TOOL, {"info", volume, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"file\": {\"width\": 4, \"height\": 4, \"depth\": 4,"), std::string::npos) << json.out;
    // The texture object names its depth at the end, after the format, while the file object above
    // has it right after the height.
    EXPECT_NE(json.out.find("\"levels\": 3, \"format\": \"A8R8G8B8\", \"depth\": 4}"), std::string::npos) << json.out;
    // The header alone knows the depth too, and counts every slice.
    auto header = ParseInfo(RunProcess(TOOL, {"info", volume, "--header"}).out);
    EXPECT_EQ(header["file.depth"], "4");
    // 4 * 4 * 4 pixels of 4 bytes are 256; a single slice would be 64.
    EXPECT_EQ(header["header.decoded-bytes"], "256");
}

TEST(ToolCubeVolume, FaceAndSliceMisuseIsAUsageErrorAndMissingKindsAreLoadFailures) {
    TempDir dir;
    const std::string cube = dir.Write("cube.dds", CubeFile());
    const std::string volume = dir.Write("volume.dds", VolumeFile());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Status 2 marks a command that does not fit the options or the file, 3 a load that the device
    // refuses. Faces run from 0 to 5, so 6 is the first bad value. Slice 2 exists at level 0 but
    // not at level 1, where the depth of 4 has become 2.
    const Case cases[] = {
        {{"convert", volume, "-o", dir.File("a.png"), "--face", "1"}, 2, "--face goes with a cube map"},
        {{"convert", cube, "-o", dir.File("a.png"), "--slice", "0"}, 2, "--slice goes with a volume texture"},
        {{"convert", cube, "-o", dir.File("a.dds"), "--face", "1"}, 2, "a DDS output holds every face"},
        {{"convert", cube, "-o", dir.File("a.png"), "--face", "6"}, 2, "bad value '6' for --face"},
        {{"convert", cube, "-o", dir.File("a.png"), "--face", "1", "--slice", "0"}, 2, "cannot be used together"},
        {{"info", cube, "--face", "1"}, 2, "--face goes with convert"},
        {{"convert", volume, "-o", dir.File("a.png"), "--slice", "2", "--level", "1"}, 2,
         "slice 2 does not exist: level 1 has 2 slices"},
        {{"info", cube, "--caps", "nocube"}, 3, "the device makes no cube textures (D3DERR_NOTAVAILABLE"},
        {{"convert", volume, "-o", dir.File("a.dds"), "--caps", "novolume"}, 3, "the device makes no volume textures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        auto r = RunProcess(TOOL, c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        // A search and not a full comparison, since the line holds other text around the reason.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace texload
