// Pixel layouts of the formats the device stores, and the texel readers its sampler uses:
// every readable format decodes to A8R8G8B8, with low-precision channels widened by bit
// replication so that full intensity stays full.
#include <cstring>

#include <texload/formats.h>

#include "soft_surfaces.h"

namespace softdevice {
namespace {

// Converts rows of stored texels to 32-bit ARGB words and back, and answers which formats are
// supported. DecodeRowToArgb is the centre: it sends block-compressed formats through
// DecodeDxtLine, which builds each block's colours with DxtPalette, and unpacks the others in
// place with the small expand and load helpers. PackArgbRow goes the other way for the render
// target formats, and ReadTargetPixel and SoftwareDeviceCanSample are thin calls into the decoder.
// Nothing here keeps state between calls, so callers may use the functions in whatever order they
// need.
inline uint32_t Expand1(uint32_t v) { return v ? 255u : 0u; }
// 85 is 255 / 3, so the multiplication repeats the two bits four times: 2 becomes 170.
inline uint32_t Expand2(uint32_t v) { return v * 85u; }
// Three bits fill eight as two full copies and the top two bits of a third: 5 (101) gives 160 + 20
// + 2 = 182. The argument must already be masked to its width, here and in the other helpers, or
// stray bits spill into neighbouring channels.
inline uint32_t Expand3(uint32_t v) { return (v << 5) | (v << 2) | (v >> 1); }
inline uint32_t Expand4(uint32_t v) { return v * 17u; }
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
// Assembling from bytes, low byte first, works at odd addresses and does not depend on the host's
// byte order.
inline uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}

inline uint32_t From565(uint32_t v) {
    return Argb(255, Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
}

// The four colours of a DXT colour block. Blocks with alpha of their own (DXT2 to DXT5)
// always use four opaque colours; DXT1 uses three and transparent black when c0 <= c1.
void DxtPalette(const uint8_t* block, bool alwaysFour, uint32_t colors[4]) {
    // The raw 16-bit values must be kept, because their order, not that of the expanded colours,
    // selects the palette mode below.
    const uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    colors[0] = From565(c0);
    colors[1] = From565(c1);
    uint32_t r0 = (colors[0] >> 16) & 255, g0 = (colors[0] >> 8) & 255, b0 = colors[0] & 255;
    uint32_t r1 = (colors[1] >> 16) & 255, g1 = (colors[1] >> 8) & 255, b1 = colors[1] & 255;
    if (alwaysFour || c0 > c1) {
        // The thirds are taken on the widened 8-bit channels and truncate: red 255 and 0 give 170
        // here and 85 in the next entry.
        colors[2] = Argb(255, (2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3);
        colors[3] = Argb(255, (r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3);
    } else {
        colors[2] = Argb(255, (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
        colors[3] = 0;
    }
}

// One line (0..3) of a row of DXT blocks into width texels.
void DecodeDxtLine(D3DFORMAT format, const uint8_t* blocks, UINT width, UINT line,
                   uint32_t* out) {
    const bool dxt1 = format == D3DFMT_DXT1;
    const bool explicitAlpha = format == D3DFMT_DXT2 || format == D3DFMT_DXT3;
    const size_t blockBytes = dxt1 ? 8 : 16;
    // A last block that sticks out past the width is still decoded, but only its visible texels
    // are written: width 6 takes two blocks and two texels of the second.
    for (UINT bx = 0; bx * 4 < width; ++bx) {
        const uint8_t* block = blocks + bx * blockBytes;
        // In the 16-byte blocks the first 8 bytes hold alpha and the colour block follows.
        const uint8_t* colorBlock = dxt1 ? block : block + 8;
        uint32_t colors[4];
        DxtPalette(colorBlock, !dxt1, colors);
        // Each line has one index byte, two bits per texel with the leftmost texel in the lowest
        // bits.
        const uint32_t indices = colorBlock[4 + line];
        uint32_t alphas[8] = {};
        uint64_t alphaBits = 0;
        if (!dxt1 && !explicitAlpha) {
            const uint32_t a0 = block[0], a1 = block[1];
            alphas[0] = a0;
            alphas[1] = a1;
            // The order of the two end values selects the mode. With a0 greater, six values are
            // interpolated: 210 and 0 give 180 for i = 1. Otherwise, equality included, there are
            // four, and the last two entries are fixed at 0 and 255: ends 0 and 255 give 51 for i
            // = 1.
            if (a0 > a1) {
                for (uint32_t i = 1; i < 7; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
            } else {
                for (uint32_t i = 1; i < 5; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
                alphas[6] = 0;
                alphas[7] = 255;
            }
            // The sixteen 3-bit indices fill 48 bits and cross byte borders, so they are gathered
            // into one 64-bit word first.
            for (int i = 0; i < 6; ++i) alphaBits |= uint64_t(block[2 + i]) << (8 * i);
        }
        for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x) {
            uint32_t texel = colors[(indices >> (2 * x)) & 3];
            if (explicitAlpha) {
                const uint32_t nibble = (block[line * 2 + x / 2] >> (4 * (x & 1))) & 15;
                texel = (texel & 0x00FFFFFFu) | (Expand4(nibble) << 24);
            } else if (!dxt1) {
                const uint32_t index = uint32_t(alphaBits >> (3 * (line * 4 + x))) & 7;
                texel = (texel & 0x00FFFFFFu) | (alphas[index] << 24);
            }
            out[bx * 4 + x] = texel;
        }
    }
}

}  // namespace

// Formats the texload table knows take their layout from there; the depth formats are added by the
// switch. On false, layout is left unwritten.
bool GetFormatLayout(D3DFORMAT format, FormatLayout* layout) noexcept {
    if (const texload::FormatDescription* d = texload::FindFormat(format)) {
        *layout = FormatLayout{d->blockWidth, d->blockHeight, d->bytesPerBlock};
        return true;
    }
    switch (format) {
        case D3DFMT_D16_LOCKABLE: case D3DFMT_D15S1: case D3DFMT_D16:
            *layout = FormatLayout{1, 1, 2};
            return true;
        case D3DFMT_D32: case D3DFMT_D24S8: case D3DFMT_D24X8: case D3DFMT_D24X4S4:
            *layout = FormatLayout{1, 1, 4};
            return true;
        default:
            return false;
    }
}

// Returns false for a format it cannot read, with out untouched. Otherwise out must have room for
// width words.
bool DecodeRowToArgb(D3DFORMAT format, const uint8_t* base, size_t pitch, UINT width, UINT y,
                     uint32_t* out) noexcept {
    switch (format) {
        case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
            DecodeDxtLine(format, base + size_t(y / 4) * pitch, width, y % 4, out);
            return true;
        default:
            break;
    }
    const uint8_t* p = base + size_t(y) * pitch;
    UINT x = 0;
    switch (format) {
        case D3DFMT_A8R8G8B8:
            for (; x < width; ++x) out[x] = Load32(p + 4 * x);
            return true;
        case D3DFMT_X8R8G8B8:
            for (; x < width; ++x) out[x] = Load32(p + 4 * x) | 0xFF000000u;
            return true;
        case D3DFMT_R8G8B8:
            for (; x < width; ++x) out[x] = Argb(255, p[3 * x + 2], p[3 * x + 1], p[3 * x]);
            return true;
        case D3DFMT_R5G6B5:
            for (; x < width; ++x) out[x] = From565(Load16(p + 2 * x));
            return true;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            for (; x < width; ++x) {
                uint32_t v = Load16(p + 2 * x);
                // Load16 never exceeds 16 bits, so the shift leaves just the alpha bit.
                uint32_t a = format == D3DFMT_A1R5G5B5 ? Expand1(v >> 15) : 255u;
                out[x] = Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
            }
            return true;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            for (; x < width; ++x) {
                uint32_t v = Load16(p + 2 * x);
                uint32_t a = format == D3DFMT_A4R4G4B4 ? Expand4(v >> 12) : 255u;
                out[x] = Argb(a, Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15));
            }
            return true;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8R3G3B2:
            for (; x < width; ++x) {
                // The two formats share the colour bits in the low byte; only the texel size and
                // the source of alpha differ.
                uint32_t v = format == D3DFMT_R3G3B2 ? p[x] : Load16(p + 2 * x);
                uint32_t a = format == D3DFMT_A8R3G3B2 ? (v >> 8) : 255u;
                out[x] = Argb(a, Expand3((v >> 5) & 7), Expand3((v >> 2) & 7), Expand2(v & 3));
            }
            return true;
        case D3DFMT_A8:
            // An alpha-only texture samples as black with that alpha.
            for (; x < width; ++x) out[x] = uint32_t(p[x]) << 24;
            return true;
        case D3DFMT_L8:
            for (; x < width; ++x) out[x] = Argb(255, p[x], p[x], p[x]);
            return true;
        case D3DFMT_A8L8:
            for (; x < width; ++x) out[x] = Argb(p[2 * x + 1], p[2 * x], p[2 * x], p[2 * x]);
            return true;
        case D3DFMT_A4L4:
            for (; x < width; ++x) {
                uint32_t l = Expand4(p[x] & 15);
                out[x] = Argb(Expand4(p[x] >> 4), l, l, l);
            }
            return true;
        default:
            return false;
    }
}

// Each format accepted here needs a case in PackArgbRow, which writes nothing for a format it does
// not know, and one in DecodeRowToArgb for reading back.
bool IsRenderTargetFormat(D3DFORMAT format) noexcept {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

void PackArgbRow(D3DFORMAT format, const uint32_t* in, UINT count, uint8_t* out) noexcept {
    // The usual back buffers take the words as they are, or with alpha set.
    if (format == D3DFMT_A8R8G8B8) {
        std::memcpy(out, in, size_t(count) * 4);
        return;
    }
    if (format == D3DFMT_X8R8G8B8) {
        for (UINT x = 0; x < count; ++x) {
            const uint32_t v = in[x] | 0xFF000000u;
            std::memcpy(out + 4 * size_t(x), &v, 4);
        }
        return;
    }
    for (UINT x = 0; x < count; ++x) {
        const uint32_t c = in[x];
        const uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        uint32_t v;
        switch (format) {
            case D3DFMT_A8R8G8B8: std::memcpy(out + 4 * x, &c, 4); continue;
            case D3DFMT_X8R8G8B8: v = c | 0xFF000000u; std::memcpy(out + 4 * x, &v, 4); continue;
            // Narrowing drops the low bits without rounding. Since widening put the original bits
            // on top, a 5-bit or 6-bit value decoded and packed again comes back unchanged: 16
            // widens to 132, and 132 >> 3 is 16.
            case D3DFMT_R5G6B5: v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); break;
            case D3DFMT_X1R5G5B5: v = 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); break;
            // The single alpha bit is set from 128 upwards.
            case D3DFMT_A1R5G5B5: v = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); break;
            default: return;
        }
        // Low byte first, the order in which Load16 reads it.
        out[2 * x] = uint8_t(v);
        out[2 * x + 1] = uint8_t(v >> 8);
    }
}

// Treats the pixel as a row of width 1, so the pitch of 0 plays no part. The decoder's result is
// not checked: format must be one it reads, as all those of IsRenderTargetFormat are.
uint32_t ReadTargetPixel(D3DFORMAT format, const uint8_t* p) noexcept {
    uint32_t v;
    DecodeRowToArgb(format, p, 0, 1, 0, &v);
    return v;
}

}  // namespace softdevice

// Asks the decoder itself by reading one texel, so the answer cannot drift from what it supports.
// The 16 bytes are enough for the largest unit it reads, a DXT block with alpha.
bool SoftwareDeviceCanSample(D3DFORMAT format) noexcept {
    uint8_t texel[16] = {};
    uint32_t out[4];
    return softdevice::DecodeRowToArgb(format, texel, 8, 1, 0, out);
}
