// Helpers for the pixel tests: surfaces with padded pitches, descriptors over them, codec
// owners and bit-level float helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "pixel/blit_desc.h"
#include "pixel/pixel_codec.h"

namespace texload::test {

struct CodecDeleter {
    void operator()(PixelCodec* c) const noexcept { Delete(c); }
};
using CodecPtr = std::unique_ptr<PixelCodec, CodecDeleter>;

// Pixel memory of width x height x depth with a padded row pitch (rows never packed tight) and
// an odd start address, so that code ignoring the pitch or assuming alignment shows up.
class Surface {
public:
    Surface(uint32_t bytesPerPixel, uint32_t width, uint32_t height, uint32_t depth = 1,
            uint8_t fill = 0xCD)
        : rowPitch_(width * bytesPerPixel + 7),
          slicePitch_(rowPitch_ * height + 5),
          storage_(size_t(slicePitch_) * depth + 2, fill) {}

    uint8_t* Bits() { return storage_.data() + 1; }
    uint32_t RowPitch() const { return rowPitch_; }
    uint32_t SlicePitch() const { return slicePitch_; }
    uint8_t* Row(uint32_t y, uint32_t z = 0) { return Bits() + size_t(z) * slicePitch_ + size_t(y) * rowPitch_; }

private:
    uint32_t rowPitch_;
    uint32_t slicePitch_;
    std::vector<uint8_t> storage_;
};

inline BlitDesc MakeDesc(uint32_t format, Surface& s, uint32_t width, uint32_t height,
                         uint32_t depth = 1, const PALETTEENTRY* palette = nullptr) {
    BlitDesc d{};
    d.bits = s.Bits();
    d.format = format;
    d.rowPitch = s.RowPitch();
    d.slicePitch = s.SlicePitch();
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.box = BlitBox{0, 0, LONG(width), LONG(height), 0, depth};
    d.palette = palette;
    return d;
}

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline uint32_t Load(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

inline void Store(uint8_t* p, unsigned bytes, uint32_t v) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace texload::test
