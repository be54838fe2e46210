// The tool's options, as parsed from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <texload/texload.h>

namespace texload::tool {

struct Options {
    std::string command;
    std::vector<std::string> inputs;  // info and convert -o take exactly one
    std::string output;               // convert -o OUT
    std::string outDir;               // convert --out-dir DIR (batch)
    std::string to = "png";           // batch output kind: png or dds
    bool ddsDx10 = false;             // --dds-header dx10: DDS output with the extended header
    uint32_t jobs = 0;                // batch threads; 0: one per CPU the process may run on
    bool overwrite = false;           // -y, --overwrite: a batch replaces existing outputs
    bool json = false;                // info --json
    uint32_t width = DEFAULT_VALUE;
    uint32_t height = DEFAULT_VALUE;
    uint32_t levels = 0;
    uint32_t format = D3DFMT_UNKNOWN;
    uint32_t filter = DEFAULT_VALUE;
    uint32_t mipFilter = DEFAULT_VALUE;
    uint32_t colorKey = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    uint32_t level = 0;
    // convert to PNG: the cube face (0 to 5: +X, -X, +Y, -Y, +Z, -Z) or the volume slice of
    // --level to write; given only for cube maps and volumes.
    uint32_t face = 0;
    uint32_t slice = 0;
    bool faceGiven = false, sliceGiven = false;
    std::vector<uint32_t> deviceFormats;  // empty: every table format
    bool pow2 = false, square = false, noMip = false;
    bool noCube = false, noVolume = false;  // the device makes no cube / no volume textures
    uint32_t maxSize = 16384;
    uint32_t maxAspect = 0;
    // Any option that shapes the texture or the device was given (so the pixels of a PNG
    // output cannot be taken from the file alone).
    bool textureOptionsGiven = false;
    uint64_t maxPixels = 0;        // --max-pixels: decode budget; 0 the library's default
    bool strict = false;           // --strict: repaired damage fails the load
    bool ignoreFileGamma = false;  // --ignore-gamma
    bool gammaCorrectMips = false;  // --gamma-correct
    bool highQualityDxt = false;   // --dxt-quality high
    bool quiet = false;       // no warning lines
    bool headerOnly = false;  // info --header: the probe alone, no texture
    std::string diffOutput;   // compare --diff OUT.png
    double maxRmse = -1;      // compare --max-rmse X; negative: none
};

// "-" names standard input (as an input) or standard output (as -o).
inline bool IsStandardStream(const std::string& name) { return name == "-"; }

}  // namespace texload::tool
