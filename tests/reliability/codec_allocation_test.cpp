// The codecs that hold rows of their own (DXT bands, YUV pair spans) cannot report a missing
// buffer from their row operations, so a codec whose buffers could not be allocated must never
// be handed out: a conversion through it would report success over pixels it never wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <texload/types.h>
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "dxt/dxt_codec.h"
#include "pixel/blitter.h"
#include "pixel/pixel_codec.h"

namespace texload {
namespace {

constexpr uint32_t SIZE = 8;

// Bytes of an 8 x 8 surface of format, and its row pitch (rows of blocks for DXT).
uint32_t PitchOf(uint32_t format) {
    switch (format) {
        case D3DFMT_DXT1: return SIZE / 4 * 8;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return SIZE / 4 * 16;
        default: return SIZE * 2;  // UYVY, YUY2
    }
}
uint32_t RowsOf(uint32_t format) { return format == D3DFMT_UYVY || format == D3DFMT_YUY2 ? SIZE : SIZE / 4; }

BlitDesc Describe(std::vector<uint8_t>& memory, uint32_t format, uint32_t pitch) {
    BlitDesc d{};
    d.bits = memory.data();
    d.format = format;
    d.rowPitch = pitch;
    d.width = d.height = SIZE;
    d.depth = 1;
    d.box = BlitBox{0, 0, LONG(SIZE), LONG(SIZE), 0, 1};
    return d;
}

constexpr uint32_t BUFFERED_FORMATS[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                                         D3DFMT_DXT5, D3DFMT_UYVY, D3DFMT_YUY2};

TEST(CodecAllocation, NoCodecWithoutItsBuffers) {
    for (uint32_t format : BUFFERED_FORMATS) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << format);
        std::vector<uint8_t> memory(size_t(PitchOf(format)) * RowsOf(format), 0);
        const BlitDesc desc = Describe(memory, format, PitchOf(format));
        for (uint64_t n = 1;; ++n) {
            const uint64_t before = AllocationCount();
            FailAllocationAfter(n);
            PixelCodec* codec = CreatePixelCodec(desc, DxtCodecs());
            FailAllocationAfter(0);
            const bool failed = AllocationCount() - before >= n;
            Delete(codec);
            if (!failed) {
                EXPECT_NE(codec, nullptr);
                break;
            }
            EXPECT_EQ(codec, nullptr) << "allocation " << n << " failed, yet a codec was made";
        }
    }
}

// A gradient converted into each buffered format with every allocation of the conversion
// failing in turn: a conversion that reports success has written every block or pair.
TEST(CodecAllocation, ConversionsThatSucceedWroteTheirDestination) {
    std::vector<uint8_t> source(size_t(SIZE) * SIZE * 4);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 3);
    const BlitDesc from = Describe(source, D3DFMT_A8R8G8B8, SIZE * 4);
    for (uint32_t format : BUFFERED_FORMATS) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << format);
        const size_t bytes = size_t(PitchOf(format)) * RowsOf(format);
        for (uint64_t n = 1;; ++n) {
            std::vector<uint8_t> memory(bytes, 0xA5);  // no conversion of the gradient writes this
            BlitDesc to = Describe(memory, format, PitchOf(format));
            const uint64_t before = AllocationCount();
            FailAllocationAfter(n);
            const HRESULT hr = Blit(ConversionJob{to, from, ParseFilter(FILTER_NONE), DxtCodecs()});
            FailAllocationAfter(0);
            const bool failed = AllocationCount() - before >= n;
            if (SUCCEEDED(hr)) {
                const uint32_t unit = format == D3DFMT_DXT1 ? 8 : format == D3DFMT_UYVY || format == D3DFMT_YUY2 ? 4 : 16;
                for (size_t at = 0; at < bytes; at += unit) {
                    const std::vector<uint8_t> untouched(unit, 0xA5);
                    EXPECT_NE(std::memcmp(memory.data() + at, untouched.data(), unit), 0)
                        << "allocation " << n << (failed ? " failed" : "") << ": unit at byte " << at
                        << " never written";
                }
            }
            if (!failed) {
                EXPECT_EQ(hr, S_OK);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace texload
