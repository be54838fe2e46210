// The codec of the packed 4:2:2 formats UYVY and YUY2: two horizontally adjacent pixels share
// one pair of chroma samples, so rows are converted whole pairs at a time through a cached,
// pair-aligned row. Colours are BT.601 YCbCr in 8-bit studio range (Y 16 to 235, Cb and Cr
// centred on 128).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/pixel_codec.h"

namespace texload {
namespace {

// Decoding: 1/219 for luma; 1.402/224, 0.344136/224, 0.714136/224 and 1.772/224 for chroma.
constexpr float LUMA_SCALE = 0.00456621f;
constexpr float CR_TO_R = 0.00625893f;
constexpr float CB_TO_G = 0.00153632f;
constexpr float CR_TO_G = 0.00318811f;
constexpr float CB_TO_B = 0.00791071f;

// Written as min and max so that they compile to single instructions rather than branches
// on the data.
inline float Clamp01(float v) noexcept { return std::min(std::max(0.0f, v), 1.0f); }

// floor(v + 0.5) + bias, limited to a byte. The argument order makes a NaN end as 0.
inline uint32_t RoundToByte(float v, float bias) noexcept {
    const float level = std::floor(v + 0.5f) + bias;
    return uint32_t(std::min(std::max(0.0f, level), 255.0f));
}

class YuvCodec final : public PixelCodec {
public:
    explicit YuvCodec(const BlitDesc& desc) noexcept : PixelCodec(desc, 0, CHANNELS_UNSIGNED) {
        // The cached span covers whole pairs: the box widened to even edges on both sides.
        cachedBox.left = box.left & ~1u;
        cachedBox.right = uint32_t((uint64_t(box.right) + 1) & ~uint64_t(1));
        spanWidth = cachedBox.right - cachedBox.left;
        bufferValid = rowBuffer.Allocate(spanWidth) ? 1 : 0;
        const bool uyvy = format == uint32_t(D3DFMT_UYVY);
        lumaShift = uyvy ? 8 : 0;
        chromaShift = uyvy ? 0 : 8;
    }

    // The last packed row reaches memory only here.
    ~YuvCodec() override { FlushRow(); }

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
        if (boxWidth == 0) return;
        if (FAILED(LoadRow(box.top + y, box.front + z, true))) return;
        const FloatColor* from = rowBuffer.get() + (box.left - cachedBox.left);
        for (uint32_t x = 0; x < boxWidth; ++x) out[x] = from[x];
        if (colorKeyEnabled) ApplyColorKey(out);
    }

    void PackRow(unsigned y, unsigned z, const FloatColor* in) override {
        // With even edges the whole span is overwritten, so nothing needs decoding; with an
        // odd edge the pixel outside the box keeps what memory holds. An empty box at an odd x
        // still spans a pair, which must not be rewritten when nothing is packed into it.
        if (boxWidth == 0) return;
        if (FAILED(LoadRow(box.top + y, box.front + z, spanWidth != boxWidth))) return;
        FloatColor* to = rowBuffer.get() + (box.left - cachedBox.left);
        for (uint32_t x = 0; x < boxWidth; ++x) to[x] = in[x];
        rowDirty = 1;
    }

    bool HasBuffer() const noexcept { return bufferValid != 0; }

private:
    // The first pair of the cached row's span in memory.
    uint8_t* SpanStart(uint32_t row, uint32_t slice) const noexcept {
        return bits + size_t(slice) * slicePitch + size_t(row) * rowPitch +
               2 * size_t(cachedBox.left);
    }

    HRESULT LoadRow(uint32_t row, uint32_t slice, bool decode) noexcept {
        if (!bufferValid) return E_OUTOFMEMORY;
        if (row >= cachedBox.top && row < cachedBox.bottom && slice >= cachedBox.front &&
            slice < cachedBox.back) {
            return S_OK;
        }
        FlushRow();
        cachedBox.top = row;
        cachedBox.bottom = row + 1;
        cachedBox.front = slice;
        cachedBox.back = slice + 1;
        if (decode) DecodeSpan();
        return S_OK;
    }

    void DecodeSpan() noexcept {
        const uint8_t* pair = SpanStart(cachedBox.top, cachedBox.front);
        FloatColor* out = rowBuffer.get();
        for (uint32_t k = 0; 2 * k < spanWidth; ++k, pair += 4) {
            const uint32_t word0 = LoadLE16(pair);
            const uint32_t word1 = LoadLE16(pair + 2);
            const float cb = float(int((word0 >> chromaShift) & 0xFF) - 128);
            const float cr = float(int((word1 >> chromaShift) & 0xFF) - 128);
            const float y0 = float(int((word0 >> lumaShift) & 0xFF) - 16) * LUMA_SCALE;
            const float y1 = float(int((word1 >> lumaShift) & 0xFF) - 16) * LUMA_SCALE;
            out[2 * k] = Decode(y0, cb, cr);
            out[2 * k + 1] = Decode(y1, cb, cr);
        }
    }

    static FloatColor Decode(float y, float cb, float cr) noexcept {
        return FloatColor(Clamp01(y + CR_TO_R * cr), Clamp01(y - CB_TO_G * cb - CR_TO_G * cr),
                          Clamp01(y + CB_TO_B * cb), 1.0f);
    }

    HRESULT FlushRow() noexcept {
        if (!rowDirty || !bufferValid) return S_OK;
        uint8_t* pair = SpanStart(cachedBox.top, cachedBox.front);
        const FloatColor* in = rowBuffer.get();
        for (uint32_t k = 0; 2 * k < spanWidth; ++k, pair += 4) {
            // The pair's chroma comes from its first pixel alone; alpha is not stored.
            const FloatColor& p0 = in[2 * k];
            const FloatColor& p1 = in[2 * k + 1];
            const uint32_t y0 = RoundToByte(65.481f * p0.r + 128.553f * p0.g + 24.966f * p0.b, 16.0f);
            const uint32_t y1 = RoundToByte(65.481f * p1.r + 128.553f * p1.g + 24.966f * p1.b, 16.0f);
            const uint32_t u = RoundToByte(112.0f * p0.b - 74.203f * p0.g - 37.797f * p0.r, 128.0f);
            const uint32_t v = RoundToByte(112.0f * p0.r - 93.786f * p0.g - 18.214f * p0.b, 128.0f);
            StoreUnaligned(pair, uint16_t((y0 << lumaShift) | (u << chromaShift)));
            StoreUnaligned(pair + 2, uint16_t((y1 << lumaShift) | (v << chromaShift)));
        }
        rowDirty = 0;
        return S_OK;
    }

    Buffer<FloatColor> rowBuffer;  // spanWidth entries: cachedBox left to right of one row
    // left and right: the box widened to even edges; top, bottom, front, back: the cached row
    // and slice, all 0 while nothing is cached.
    CodecBox cachedBox{0, 0, 0, 0, 0, 0};
    uint32_t spanWidth = 0;
    uint32_t rowDirty = 0;     // rowBuffer holds packed pixels not yet written to memory
    uint32_t bufferValid = 0;  // rowBuffer was allocated
    uint32_t lumaShift = 0;    // 8 for UYVY, 0 for YUY2
    uint32_t chromaShift = 0;  // 0 for UYVY, 8 for YUY2
};

}  // namespace

// A codec whose row buffer cannot be allocated is not handed out: its rows could neither be
// read nor written, and a conversion through it would report success over an untouched or
// uninitialised destination. The factory's null makes the conversion fail instead.
PixelCodec* CreateYuvCodec(const BlitDesc& desc) noexcept {
    // An inverted box (or a negative left edge, which reads as a huge one) would make the
    // span's width wrap.
    if (uint32_t(desc.box.right) < uint32_t(desc.box.left)) return nullptr;
    YuvCodec* codec = New<YuvCodec>(desc);
    if (!codec) return nullptr;
    if (!codec->HasBuffer()) {
        Delete(codec);
        return nullptr;
    }
    return codec;
}

}  // namespace texload
