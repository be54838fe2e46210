#include "core/constants.h"
#include "decode/decoded_image.h"

namespace texload {
namespace {

using Decoder = HRESULT (*)(DecodedImage&, const void*, uint32_t, const DecodeLimits&) noexcept;

// Trial order is behaviour: formats with a signature first, TGA (accepted on plausibility)
// next to last, a bare DIB (no signature at all) last.
constexpr Decoder DECODERS[] = {DecodeBmp, DecodePpm, DecodeDds, DecodeJpeg,
                                DecodePng, DecodeTga, DecodeDib};

}  // namespace

HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info) noexcept {
    return DecodeImageFile(image, data, size, info, DecodeLimits());
}

HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info,
                        const DecodeLimits& limits) noexcept {
    bool decoded = false;
    for (Decoder decode : DECODERS) {
        const HRESULT hr = decode(image, data, size, limits);
        if (SUCCEEDED(hr)) {
            decoded = true;
            break;
        }
        image.Empty();  // no partial result survives into the next attempt
        // Every decoder checks its signature or header before it allocates, so running out of
        // memory means the file was recognised: another decoder would only misread it.
        if (hr == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    }
    if (!decoded) return ERR_INVALID_DATA;

    if (info) {
        uint32_t levels = 1;
        for (const DecodedImage* mip = image.nextMip; mip; mip = mip->nextMip) ++levels;
        info->width = uint32_t(image.rect.right);
        info->height = uint32_t(image.rect.bottom);
        info->depth = 1;
        info->mipLevels = levels;
        info->format = image.format;
    }
    return S_OK;
}

}  // namespace texload
