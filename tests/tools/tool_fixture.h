// What the tests of the texload tool share: the tool's path, images of random samples, and
// reading back what a run wrote and said.
#pragma once

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_writers.h"
#include "support/png_writer.h"
#include "support/process.h"
#include "support/test_paths.h"

namespace texload::tool_test {

namespace fs = std::filesystem;
using test::PngImage;
using test::RunProcess;
using test::TempDir;

inline const std::string TOOL = std::string(TEXLOAD_BIN_DIR) + "/texload";

inline std::string AsString(const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A w x h image of random samples from seed; a palette image takes palette (RGB triples) and
// draws its indices from it.
inline test::PngImage NoiseImage(uint32_t w, uint32_t h, int colorType, uint32_t seed,
                                 const std::vector<uint8_t>& palette = {}) {
    test::PngImage image;
    image.width = w;
    image.height = h;
    image.colorType = colorType;
    const bool indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    const uint32_t range = indexed ? uint32_t(palette.size() / 3) : 256;
    std::mt19937 rng(seed);
    const uint32_t samples = w * h * uint32_t(test::ChannelsOf(colorType));
    for (uint32_t i = 0; i < samples; ++i) image.samples.push_back(uint16_t(rng() % range));
    if (indexed) image.palette = palette;
    return image;
}

// TempDir::Write, making the folders on the way.
inline std::string Put(const test::TempDir& dir, const std::string& name, const std::string& contents) {
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    return dir.Write(name, contents);
}

inline std::string Read(const std::string& path) {
    std::string contents;
    EXPECT_TRUE(test::ReadFile(path, &contents)) << path;
    return contents;
}

// Every file under root by its path relative to root, with its contents.
inline std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = Read(entry.path().string());
    }
    return files;
}

inline size_t LineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The "key: value" lines of info's text output.
inline std::map<std::string, std::string> ParseInfo(const std::string& out) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : Lines(out)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return keys;
}

}  // namespace texload::tool_test
