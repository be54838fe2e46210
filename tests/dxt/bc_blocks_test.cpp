// The BC4, BC5 and BC7 block decoders against known answers of an independent decoder
// (tests/dxt/make_bc_known_answers.py writes them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dxt/bc_blocks.h"
#include "support/test_paths.h"

namespace texload {
namespace {

// Records of blockBytes + answerBytes from one known-answer file.
std::vector<std::vector<uint8_t>> Records(const char* name, size_t recordBytes) {
    std::string data;
    const std::string path = std::string(TEXLOAD_SOURCE_DIR) + "/tests/dxt/bc_known_answers/" + name;
    EXPECT_TRUE(test::ReadFile(path, &data)) << path;
    EXPECT_EQ(data.size() % recordBytes, 0u) << path;
    std::vector<std::vector<uint8_t>> records;
    for (size_t at = 0; at + recordBytes <= data.size(); at += recordBytes) {
        records.emplace_back(data.begin() + long(at), data.begin() + long(at + recordBytes));
    }
    EXPECT_FALSE(records.empty()) << path;
    return records;
}

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof(buf), "%02x", p[i]);
        s += buf;
    }
    return s;
}

TEST(BcBlocks, Bc4MatchesKnownAnswers) {
    for (const auto& r : Records("bc4.bin", 8 + 16)) {
        uint8_t values[16];
        DecodeBc4Block(r.data(), values);
        EXPECT_EQ(std::vector<uint8_t>(values, values + 16), std::vector<uint8_t>(r.begin() + 8, r.end()))
            << "block " << Hex(r.data(), 8);
    }
    for (const auto& r : Records("bc4s.bin", 8 + 16)) {
        int8_t values[16];
        DecodeBc4SignedBlock(r.data(), values);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(uint8_t(values[i]), r[8 + i]) << "block " << Hex(r.data(), 8) << " pixel " << i;
    }
}

// BC5 is two BC4 blocks, red then green.
TEST(BcBlocks, Bc5MatchesKnownAnswers) {
    for (const char* name : {"bc5.bin", "bc5s.bin"}) {
        const bool sign = std::string(name) == "bc5s.bin";
        for (const auto& r : Records(name, 16 + 32)) {
            uint8_t got[32];
            for (int half = 0; half < 2; ++half) {
                if (sign) {
                    int8_t v[16];
                    DecodeBc4SignedBlock(r.data() + 8 * half, v);
                    for (int i = 0; i < 16; ++i) got[16 * half + i] = uint8_t(v[i]);
                } else {
                    DecodeBc4Block(r.data() + 8 * half, got + 16 * half);
                }
            }
            EXPECT_EQ(std::vector<uint8_t>(got, got + 32), std::vector<uint8_t>(r.begin() + 16, r.end()))
                << name << " block " << Hex(r.data(), 16);
        }
    }
}

// Every mode, every partition of the partitioned modes, every rotation and index selection,
// and random blocks.
TEST(BcBlocks, Bc7MatchesKnownAnswers) {
    size_t modes[8] = {};
    for (const auto& r : Records("bc7.bin", 16 + 64)) {
        int mode = 0;
        while (mode < 7 && !((r[0] >> mode) & 1)) ++mode;
        ++modes[mode];
        uint8_t rgba[64];
        DecodeBc7Block(r.data(), rgba);
        EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 64), std::vector<uint8_t>(r.begin() + 16, r.end()))
            << "mode " << mode << " block " << Hex(r.data(), 16);
    }
    for (int mode = 0; mode < 8; ++mode) EXPECT_GT(modes[mode], 0u) << "no block of mode " << mode;
}

// A first byte of zero is the reserved mode, which decodes to all zeros, alpha included, whatever
// the other bytes hold.
TEST(BcBlocks, Bc7ReservedModeIsAllZeros) {
    for (uint8_t fill : {0x00, 0x5A, 0xFF}) {
        uint8_t block[16];
        std::memset(block, fill, sizeof(block));
        block[0] = 0;
        uint8_t rgba[64];
        std::memset(rgba, 0xCD, sizeof(rgba));
        DecodeBc7Block(block, rgba);
        for (uint8_t v : rgba) ASSERT_EQ(v, 0) << int(fill);
    }
}

// The one signed rule at its ends: -128 and 127 in the six-value table, floors in between.
TEST(BcBlocks, Bc4SignedTableEnds) {
    // value0 -16 <= value1 16: six-value mode; pixel i takes index i % 8.
    uint8_t block[8] = {0xF0, 0x10, 0, 0, 0, 0, 0, 0};
    uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) indices |= uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(indices >> (8 * i));
    int8_t values[16];
    DecodeBc4SignedBlock(block, values);
    const int8_t want[8] = {-16, 16, -10, -4, 3, 9, -128, 127};  // (4 * -16 + 16) / 5 = -9.6 floors to -10
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], want[i % 8]) << i;
}

}  // namespace
}  // namespace texload
