// Writes the fuzzers' seed corpora: the reliability samples of every format (written by the
// tests' own image writers and libpng's and libjpeg's encoders) and the PNG conformance suite.
//   fuzz_seeds <output folder> [PNG suite folder]
// makes <output folder>/<target>/ for every target. The whole-load targets get each file
// several times, each with a different parameter block appended.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "support/reliability_samples.h"

namespace {

using texload::test::Bytes;

bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

std::string FileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Parameter blocks for the whole load (see load_target.cpp for the meaning of each byte):
// all defaults; palette output on the device of unusual formats with a colour key; DXT in the
// default pool on the small device; no filter, point mips, system memory and one failing
// allocation on the device without mipmaps.
const uint8_t LOAD_PARAMETERS[][texload::fuzz::LOAD_PARAMETER_BYTES] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0},
    {3, 14, 20, 10, 3, 0x44, 3, 0xFF, 0x00, 0x00, 0x00, 0x0D, 0},
    {1, 26, 0, 0, 0, 5, 4, 0, 0, 0, 0, 0x00, 0},
    {2, 1, 255, 33, 15, 1, 0x0A, 0, 0, 0, 0, 0x90, 3},
};
static_assert(sizeof(LOAD_PARAMETERS) / sizeof(LOAD_PARAMETERS[0]) == 4);

struct Seeds {
    std::string root;
    bool ok = true;
    void Add(const char* target, const std::string& name, const Bytes& bytes) {
        const std::string dir = root + "/" + target;
        ok = MakeDirectory(dir) && Write(dir + "/" + name, bytes) && ok;
    }
    void AddLoads(const std::string& name, const Bytes& file) {
        for (size_t i = 0; i < sizeof(LOAD_PARAMETERS) / sizeof(LOAD_PARAMETERS[0]); ++i) {
            Bytes withParameters = file;
            withParameters.insert(withParameters.end(), std::begin(LOAD_PARAMETERS[i]), std::end(LOAD_PARAMETERS[i]));
            Add("load_texture", name + "-" + std::to_string(i), withParameters);
        }
    }
    // The cube and the volume loader, each with every parameter block (the volume with the
    // file's depth).
    void AddCubeVolumeLoads(const std::string& name, const Bytes& file) {
        for (uint8_t kind : {uint8_t(0), uint8_t(0xFF)}) {
            for (size_t i = 0; i < sizeof(LOAD_PARAMETERS) / sizeof(LOAD_PARAMETERS[0]); ++i) {
                Bytes withParameters = file;
                withParameters.insert(withParameters.end(), std::begin(LOAD_PARAMETERS[i]),
                                      std::end(LOAD_PARAMETERS[i]));
                withParameters.push_back(kind);
                Add("load_cube_volume", name + (kind ? "-volume-" : "-cube-") + std::to_string(i), withParameters);
            }
        }
    }
};

// Volume files: classic headers (the volume caps and a depth) of a plain and a DXT format, and
// an extended header's 3D texture of a format that is rewritten.
std::vector<std::pair<std::string, Bytes>> VolumeFiles() {
    using texload::test::SampleDdsFields;
    using texload::test::WriteSampleDds;
    SampleDdsFields argb;
    argb.width = 4, argb.height = 2, argb.depth = 3, argb.mipCount = 3, argb.flags = 0x41, argb.rgbBits = 32;
    argb.alphaMask = 0xFF000000u, argb.caps2 = 0x200000;
    argb.dataBytes = 4 * (4 * 2 * 3 + 2 * 1 * 1 + 1 * 1 * 1);
    SampleDdsFields dxt1;
    dxt1.width = 8, dxt1.height = 8, dxt1.depth = 4, dxt1.mipCount = 2, dxt1.fourCC = 0x31545844;  // "DXT1"
    dxt1.caps2 = 0x200000, dxt1.dataBytes = 4 * 4 * 8 + 2 * 8;
    SampleDdsFields bc7;
    bc7.width = 4, bc7.height = 4, bc7.depth = 2, bc7.dxgiFormat = 98, bc7.dataBytes = 2 * 16;  // BC7
    return {{"dds-a8r8g8b8-volume", WriteSampleDds(argb)},
            {"dds-dxt1-volume", WriteSampleDds(dxt1)},
            {"dds-dx10-bc7-volume", WriteSampleDds(bc7)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <output folder> [PNG suite folder]\n");
        return 2;
    }
    Seeds seeds;
    seeds.root = argv[1];
    if (!MakeDirectory(seeds.root)) {
        std::fprintf(stderr, "fuzz_seeds: cannot make %s\n", argv[1]);
        return 1;
    }
    size_t count = 0;
    for (const texload::test::ReliabilitySample& sample : texload::test::ReliabilitySamples()) {
        const std::string name = FileName(sample.name);
        const std::string target = std::string("decode_") + texload::test::SampleKindName(sample.kind);
        seeds.Add(target.c_str(), name, sample.bytes);
        // A BMP file is a DIB behind a 14-byte file header.
        if (sample.kind == texload::test::SampleKind::Bmp)
            seeds.Add("decode_dib", name, Bytes(sample.bytes.begin() + 14, sample.bytes.end()));
        seeds.Add("decode_image_file", name, sample.bytes);
        seeds.AddLoads(name, sample.bytes);
        if (sample.kind == texload::test::SampleKind::Dds || sample.kind == texload::test::SampleKind::Png)
            seeds.AddCubeVolumeLoads(name, sample.bytes);
        ++count;
    }
    for (const auto& [name, bytes] : VolumeFiles()) {
        seeds.Add("decode_dds", name, bytes);
        seeds.AddCubeVolumeLoads(name, bytes);
        ++count;
    }
    // JPEG files as users send them beyond the reliability samples: progressive and
    // arithmetic-coded in every combination, grey and colour, with restart markers, and one flat
    // picture whose arithmetic-coded scans end long before their last blocks.
    const struct {
        const char* name;
        texload::test::SampleJpegOptions options;
    } jpegs[] = {
        {"jpeg-arithmetic-progressive-ycbcr", {24, 20, 3, true, true, 0}},
        {"jpeg-arithmetic-progressive-grey", {33, 17, 1, true, true, 0}},
        {"jpeg-arithmetic-grey-restarts", {40, 24, 1, false, true, 1}},
        {"jpeg-arithmetic-progressive-restarts", {32, 32, 3, true, true, 1}},
        {"jpeg-progressive-grey-restarts", {40, 24, 1, true, false, 2}},
        {"jpeg-progressive-ycbcr-larger", {96, 64, 3, true, false, 0}},
        {"jpeg-arithmetic-flat-256", {256, 256, 3, true, true, 0, true}},
    };
    for (const auto& jpeg : jpegs) {
        const Bytes bytes = texload::test::EncodeSampleJpeg(jpeg.options);
        if (bytes.empty()) {
            std::fprintf(stderr, "fuzz_seeds: cannot encode %s\n", jpeg.name);
            return 1;
        }
        seeds.Add("decode_jpeg", jpeg.name, bytes);
        seeds.Add("decode_image_file", jpeg.name, bytes);
        seeds.AddLoads(jpeg.name, bytes);
        ++count;
    }
    if (argc > 2) {
        DIR* dir = opendir(argv[2]);
        if (!dir) {
            std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", argv[2]);
            return 1;
        }
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
            std::ifstream in(std::string(argv[2]) + "/" + name, std::ios::binary);
            const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            seeds.Add("decode_png", name, bytes);
            seeds.Add("decode_image_file", name, bytes);
            // Every conformance image with the default parameters, a few with the others.
            Bytes withParameters = bytes;
            const uint8_t* parameters = LOAD_PARAMETERS[count % 4 == 0 ? (count / 4) % 4 : 0];
            withParameters.insert(withParameters.end(), parameters, parameters + texload::fuzz::LOAD_PARAMETER_BYTES);
            seeds.Add("load_texture", name, withParameters);
            ++count;
        }
        closedir(dir);
    }
    if (!seeds.ok) {
        std::fprintf(stderr, "fuzz_seeds: could not write every seed under %s\n", argv[1]);
        return 1;
    }
    std::printf("fuzz_seeds: %zu files under %s\n", count, argv[1]);
    return 0;
}
