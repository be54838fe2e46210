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
    std::vector<uint32_t> deviceFormats;  // empty: every table format
    bool pow2 = false, square = false, noMip = false;
    uint32_t maxSize = 16384;
    uint32_t maxAspect = 0;
};

}  // namespace texload::tool
