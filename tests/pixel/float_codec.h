// A codec over plain FloatColor memory that records every row it unpacks and packs, so tests
// can drive the resampling routines directly, read their results without quantisation, and
// check how often each row was touched.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "pixel/blitter.h"
#include "pixel/pixel_codec.h"

namespace texload::test {

// A width x height x depth volume of FloatColor, rows and slices tightly packed.
struct FloatImage {
    uint32_t width = 0, height = 0, depth = 0;
    std::vector<FloatColor> pixels;

    FloatImage(uint32_t w, uint32_t h, uint32_t d = 1)
        : width(w), height(h), depth(d), pixels(size_t(w) * h * d, FloatColor(0, 0, 0, 0)) {}
    FloatColor& At(uint32_t x, uint32_t y, uint32_t z = 0) {
        return pixels[(size_t(z) * height + y) * width + x];
    }
    BlitDesc Desc() {
        BlitDesc d{};
        d.bits = reinterpret_cast<uint8_t*>(pixels.data());
        d.rowPitch = uint32_t(width * sizeof(FloatColor));
        d.slicePitch = uint32_t(size_t(width) * height * sizeof(FloatColor));
        d.width = width;
        d.height = height;
        d.depth = depth;
        d.box = BlitBox{0, 0, LONG(width), LONG(height), 0, depth};
        return d;
    }
};

class CountingFloatCodec final : public PixelCodec {
public:
    CountingFloatCodec(const BlitDesc& desc, int kind = CHANNELS_UNSIGNED)
        : PixelCodec(desc, 8 * sizeof(FloatColor), kind) {}

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
        unpacked.emplace_back(y, z);
        const FloatColor* row = Row(y, z);
        for (uint32_t x = 0; x < boxWidth; ++x) out[x] = row[x];
    }
    void PackRow(unsigned y, unsigned z, const FloatColor* in) override {
        packed.emplace_back(y, z);
        FloatColor* row = Row(y, z);
        for (uint32_t x = 0; x < boxWidth; ++x) row[x] = in[x];
    }

    // (row, slice) of every call, in call order.
    std::vector<std::pair<unsigned, unsigned>> unpacked, packed;

private:
    FloatColor* Row(unsigned y, unsigned z) const {
        return reinterpret_cast<FloatColor*>(bits + size_t(y) * rowPitch + size_t(z) * slicePitch);
    }
};

// Runs one conversion routine on two codecs the caller owns.
inline HRESULT RunRoutine(HRESULT (*routine)(const Conversion&) noexcept, PixelCodec& dest, PixelCodec& source,
                          uint32_t filter) {
    return routine(Conversion{ParseFilter(filter), CodecTable(), source, dest});
}

}  // namespace texload::test
