#include "dxt/bc_blocks.h"

#include <cstring>

namespace texload {
namespace {

// Values 2 to 7 of a BC4 table from its two end values, in the offset (unsigned) domain.
void Bc4Table(uint32_t v0, uint32_t v1, uint32_t table[8]) noexcept {
    table[0] = v0;
    table[1] = v1;
    if (v0 > v1) {
        for (uint32_t i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * v0 + i * v1) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * v0 + i * v1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
}

void Bc4Indices(const uint8_t block[8], uint32_t indices[16]) noexcept {
    uint64_t bits = 0;
    for (int i = 7; i >= 2; --i) bits = (bits << 8) | block[i];
    for (int i = 0; i < 16; ++i) indices[i] = uint32_t(bits >> (3 * i)) & 7;
}

// Subset of pixel i of each two-subset partition: bit i.
constexpr uint16_t PARTITIONS_2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};
// Subset of pixel i of each three-subset partition: bits 2i and 2i + 1.
constexpr uint32_t PARTITIONS_3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8,
    0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090,
    0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0,
    0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400,
    0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424,
    0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0,
    0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600,
    0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000,
    0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};
// Anchor pixel of subset 1 of each two-subset partition (pixel 0 anchors subset 0).
constexpr uint8_t ANCHORS_2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
// Anchor pixels of subsets 1 (low nibble) and 2 (high nibble) of each three-subset partition.
constexpr uint8_t ANCHORS_3[64] = {
    0xF3, 0x83, 0x8F, 0x3F, 0xF8, 0xF3, 0x3F, 0x8F, 0xF8, 0xF8, 0xF6, 0xF6, 0xF6, 0xF5, 0xF3, 0x83,
    0xF3, 0x83, 0xF8, 0x3F, 0xF3, 0x83, 0xF6, 0x8A, 0x35, 0xF8, 0x68, 0xA6, 0xF8, 0xF5, 0xAF, 0x8F,
    0xF8, 0x3F, 0xF3, 0xA5, 0xA6, 0x8A, 0x98, 0xAF, 0x6F, 0xF3, 0x8F, 0xF5, 0x3F, 0x6F, 0x6F, 0x8F,
    0xF3, 0x3F, 0xF5, 0xF5, 0xF5, 0xF8, 0xF5, 0xFA, 0xF5, 0xFA, 0xF8, 0xFD, 0x3F, 0xFC, 0xF3, 0x83,
};

// Reads fields of a 128-bit block from its lowest bit up; a field past the end reads as zeros
// (no mode's fields reach that far, but the reader does not rely on it).
class BlockBits {
public:
    explicit BlockBits(const uint8_t block[16]) noexcept { std::memcpy(bytes_, block, 16); }
    uint32_t Take(uint32_t count) noexcept {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i, ++position_) {
            if (position_ < 128) value |= uint32_t((bytes_[position_ >> 3] >> (position_ & 7)) & 1) << i;
        }
        return value;
    }

private:
    uint8_t bytes_[16];
    uint32_t position_ = 0;
};

struct Bc7Mode {
    uint8_t subsets;
    uint8_t partitionBits;
    uint8_t rotationBits;
    uint8_t selectorBits;   // the index-selection bit of mode 4
    uint8_t colorBits;
    uint8_t alphaBits;      // 0: the mode has no alpha, which is then 255
    uint8_t endpointPBits;  // one p-bit per endpoint
    uint8_t sharedPBits;    // one p-bit per subset
    uint8_t indexBits;
    uint8_t index2Bits;     // a second index set (modes 4 and 5)
};

constexpr Bc7Mode MODES[8] = {
    // subsets partition rotation selector color alpha endpointP sharedP index index2
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

constexpr uint8_t WEIGHTS_2[4] = {0, 21, 43, 64};
constexpr uint8_t WEIGHTS_3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t WEIGHTS_4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* Weights(uint32_t bits) noexcept {
    return bits == 2 ? WEIGHTS_2 : bits == 3 ? WEIGHTS_3 : WEIGHTS_4;
}

// A quantized endpoint widened to 8 bits by repeating its top bits.
inline uint32_t Widen(uint32_t value, uint32_t bits) noexcept {
    value <<= 8 - bits;
    return value | (value >> bits);
}

inline uint32_t Interpolate(uint32_t e0, uint32_t e1, uint32_t weight) noexcept {
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

uint32_t SubsetOf(const Bc7Mode& mode, uint32_t partition, uint32_t pixel) noexcept {
    if (mode.subsets == 2) return (PARTITIONS_2[partition] >> pixel) & 1;
    if (mode.subsets == 3) return (PARTITIONS_3[partition] >> (2 * pixel)) & 3;
    return 0;
}

bool IsAnchor(const Bc7Mode& mode, uint32_t partition, uint32_t pixel) noexcept {
    if (pixel == 0) return true;
    if (mode.subsets == 2) return pixel == ANCHORS_2[partition];
    if (mode.subsets == 3) return pixel == (ANCHORS_3[partition] & 0xFu) || pixel == (ANCHORS_3[partition] >> 4);
    return false;
}

}  // namespace

void DecodeBc4Block(const uint8_t block[8], uint8_t values[16]) noexcept {
    uint32_t table[8];
    uint32_t indices[16];
    Bc4Table(block[0], block[1], table);
    Bc4Indices(block, indices);
    for (int i = 0; i < 16; ++i) values[i] = uint8_t(table[indices[i]]);
}

void DecodeBc4SignedBlock(const uint8_t block[8], int8_t values[16]) noexcept {
    uint32_t table[8];
    uint32_t indices[16];
    // Flipping the sign bit maps -128..127 onto 0..255 in order; the unsigned table there,
    // shifted back, is the signed one (its 0 and 255 become -128 and 127).
    Bc4Table(block[0] ^ 0x80u, block[1] ^ 0x80u, table);
    Bc4Indices(block, indices);
    for (int i = 0; i < 16; ++i) values[i] = int8_t(uint8_t(table[indices[i]] ^ 0x80u));
}

void DecodeBc7Block(const uint8_t block[16], uint8_t rgba[64]) noexcept {
    uint32_t modeIndex = 0;
    while (modeIndex < 8 && !((block[0] >> modeIndex) & 1)) ++modeIndex;
    if (modeIndex == 8) {
        std::memset(rgba, 0, 64);
        return;
    }
    const Bc7Mode& mode = MODES[modeIndex];
    BlockBits bits(block);
    bits.Take(modeIndex + 1);
    const uint32_t partition = bits.Take(mode.partitionBits);
    const uint32_t rotation = bits.Take(mode.rotationBits);
    const uint32_t selector = bits.Take(mode.selectorBits);

    // endpoints[e][c]: endpoint e (subset e / 2, end e % 2), channel c (red, green, blue, alpha).
    uint32_t endpoints[6][4] = {};
    const uint32_t count = 2u * mode.subsets;
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t e = 0; e < count; ++e) endpoints[e][c] = bits.Take(mode.colorBits);
    }
    for (uint32_t e = 0; e < count; ++e) endpoints[e][3] = bits.Take(mode.alphaBits);
    uint32_t pBits[6] = {};
    for (uint32_t e = 0; e < count && mode.endpointPBits; ++e) pBits[e] = bits.Take(1);
    if (mode.sharedPBits) {
        for (uint32_t s = 0; s < mode.subsets; ++s) pBits[2 * s] = pBits[2 * s + 1] = bits.Take(1);
    }
    const bool hasPBit = mode.endpointPBits || mode.sharedPBits;
    const uint32_t colorBits = mode.colorBits + (hasPBit ? 1u : 0u);
    const uint32_t alphaBits = mode.alphaBits + (hasPBit && mode.alphaBits ? 1u : 0u);
    for (uint32_t e = 0; e < count; ++e) {
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t v = hasPBit ? (endpoints[e][c] << 1) | pBits[e] : endpoints[e][c];
            endpoints[e][c] = Widen(v, colorBits);
        }
        if (mode.alphaBits) {
            const uint32_t v = hasPBit ? (endpoints[e][3] << 1) | pBits[e] : endpoints[e][3];
            endpoints[e][3] = Widen(v, alphaBits);
        } else {
            endpoints[e][3] = 255;
        }
    }

    // Each anchor pixel's index is one bit shorter: its top bit is implied zero.
    uint32_t indices[16];
    uint32_t indices2[16] = {};
    for (uint32_t i = 0; i < 16; ++i) {
        indices[i] = bits.Take(mode.indexBits - (IsAnchor(mode, partition, i) ? 1u : 0u));
    }
    if (mode.index2Bits) {
        for (uint32_t i = 0; i < 16; ++i) indices2[i] = bits.Take(mode.index2Bits - (i == 0 ? 1u : 0u));
    }

    // Mode 4's selector bit swaps which index set (and width) serves colour and which alpha.
    const bool swapSets = selector != 0;
    const uint8_t* colorWeights = Weights(swapSets ? mode.index2Bits : mode.indexBits);
    const uint8_t* alphaWeights = Weights(mode.index2Bits && !swapSets ? mode.index2Bits : mode.indexBits);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t subset = SubsetOf(mode, partition, i);
        const uint32_t* e0 = endpoints[2 * subset];
        const uint32_t* e1 = endpoints[2 * subset + 1];
        uint32_t colorIndex = indices[i];
        uint32_t alphaIndex = indices[i];
        if (mode.index2Bits) {
            colorIndex = swapSets ? indices2[i] : indices[i];
            alphaIndex = swapSets ? indices[i] : indices2[i];
        }
        uint32_t pixel[4];
        for (uint32_t c = 0; c < 3; ++c) pixel[c] = Interpolate(e0[c], e1[c], colorWeights[colorIndex]);
        pixel[3] = Interpolate(e0[3], e1[3], alphaWeights[alphaIndex]);
        // Rotation 1 to 3 trades alpha with red, green or blue after interpolation.
        if (rotation != 0) {
            const uint32_t t = pixel[3];
            pixel[3] = pixel[rotation - 1];
            pixel[rotation - 1] = t;
        }
        for (uint32_t c = 0; c < 4; ++c) rgba[4 * i + c] = uint8_t(pixel[c]);
    }
}

}  // namespace texload
