// Portable pixmaps, text form ("P3") and raw form ("P6"), always decoded to D3DFMT_X8R8G8B8
// with every sample scaled from the file's maximum value to 0..255.
#include <cstring>

#include "core/bytes.h"
#include "core/checked_math.h"
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"

namespace texload {
namespace {

constexpr bool IsSpace(uint8_t c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// Skips whitespace and comments, then reads one decimal number. A number runs to the next
// whitespace character or the end of the data and holds digits only. False when the data ends
// first (a comment included), on any other character in a number, and on values that do not
// fit in 32 bits.
bool NextNumber(ByteReader& in, uint32_t* value) noexcept {
    uint8_t c = 0;
    for (;;) {
        if (!in.U8(&c)) return false;
        if (IsSpace(c)) continue;
        if (c != '#') break;
        do {
            if (!in.U8(&c)) return false;
        } while (c != '\n');
    }
    uint64_t v = 0;
    for (;;) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
        if (v > 0xFFFFFFFFu) return false;
        if (in.Remaining() == 0 || IsSpace(*in.Current())) break;
        in.U8(&c);
    }
    *value = uint32_t(v);
    return true;
}

// Samples above the maximum value clamp to 255; 64 bits so that s x 255 cannot wrap.
constexpr uint8_t Scale(uint32_t sample, uint32_t maxValue) noexcept {
    return sample >= maxValue ? 255 : uint8_t(uint64_t(sample) * 255 / maxValue);
}

void StorePixel(uint8_t* out, uint8_t red, uint8_t green, uint8_t blue) noexcept {
    out[0] = blue;
    out[1] = green;
    out[2] = red;
    out[3] = 255;
}

}  // namespace

HRESULT DecodePpm(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodePpm(image, data, size, DecodeOptions());
}

HRESULT DecodePpm(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept {
    ByteReader in(static_cast<const uint8_t*>(data), size);
    const uint8_t* magic = nullptr;
    if (!in.Bytes(2, &magic) || magic[0] != 'P' || (magic[1] != '3' && magic[1] != '6')) return E_FAIL;
    const bool raw = magic[1] == '6';

    uint32_t width = 0, height = 0, maxValue = 0;
    if (!NextNumber(in, &width) || width == 0) return Refuse(image, E_FAIL, "no width in the header");
    if (!NextNumber(in, &height) || height == 0) return Refuse(image, E_FAIL, "no height in the header");

    // Memory the file cannot fill is never allocated: a raw pixel takes three bytes, and a text
    // sample at least a digit and a separator.
    uint64_t pixelCount = 0;
    if (!CheckedMul(uint64_t(width), uint64_t(height), &pixelCount) ||
        pixelCount > in.Remaining() / (raw ? 3 : 6) || !FitsU32(uint64_t(width) * 4))
        return Refuse(image, E_FAIL, "a %ux%u image cannot fit in a file of %u bytes", width, height, size);
    if (pixelCount > limits.maxPixels) return E_OUTOFMEMORY;
    // Both sides now fit in a RECT, and the size in size_t: the data holds under 2^32 bytes.
    const uint64_t outputSize = pixelCount * 4;
    Buffer<uint8_t> out;
    if (!out.Allocate(size_t(outputSize))) return E_OUTOFMEMORY;
    image.bits = out.Release();
    image.ownsBits = 1;
    image.format = D3DFMT_X8R8G8B8;
    image.rowPitch = width * 4;
    image.rect = RECT{0, 0, LONG(width), LONG(height)};

    if (!NextNumber(in, &maxValue) || maxValue == 0) return Refuse(image, E_FAIL, "no maximum value in the header");
    uint8_t* pixel = image.bits;
    uint8_t* const end = image.bits + outputSize;

    if (!raw) {
        for (; pixel != end; pixel += 4) {
            uint32_t red = 0, green = 0, blue = 0;
            if (!NextNumber(in, &red) || !NextNumber(in, &green) || !NextNumber(in, &blue)) {
                return Refuse(image, E_FAIL, "the file ends at pixel %u of %u", unsigned((pixel - image.bits) / 4),
                              unsigned(pixelCount));
            }
            StorePixel(pixel, Scale(red, maxValue), Scale(green, maxValue), Scale(blue, maxValue));
        }
        return S_OK;  // anything after the last pixel is ignored
    }

    if (maxValue > 255) return Refuse(image, E_FAIL, "16-bit samples are not supported");
    // One whitespace character ends the maximum value; a CR LF pair counts as one.
    uint8_t c = 0;
    if (!in.U8(&c)) return E_FAIL;
    if (c == '\r' && in.Remaining() > 0 && *in.Current() == '\n') in.Skip(1);

    uint8_t scale[256];
    for (uint32_t s = 0; s < 256; ++s) scale[s] = Scale(s, maxValue);
    const uint8_t* samples = nullptr;
    if (!in.Bytes(size_t(pixelCount) * 3, &samples)) {
        return Refuse(image, E_FAIL, "the file ends before pixel %u of %u", unsigned(in.Remaining() / 3),
                      unsigned(pixelCount));
    }
    for (; pixel != end; pixel += 4, samples += 3)
        StorePixel(pixel, scale[samples[0]], scale[samples[1]], scale[samples[2]]);
    return S_OK;  // bytes after the last pixel are ignored
}

}  // namespace texload
