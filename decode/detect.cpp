#include <texload/types.h>
#include "decode/decoded_image.h"

namespace texload {
namespace {

using Decoder = HRESULT (*)(DecodedImage&, const void*, uint32_t, const DecodeOptions&) noexcept;

struct NamedDecoder {
    Decoder decode;
    const char* name;
    // A decoder without a signature takes almost any bytes for a header, so its reasons
    // would name a cause for data that was never its format: they are not kept.
    bool keepsReasons;
};

// Trial order is behaviour: formats with a signature first, TGA (accepted on plausibility)
// next to last, a bare DIB (no signature at all) last.
constexpr NamedDecoder DECODERS[] = {
    {DecodeBmp, "BMP", true},   {DecodePpm, "PPM", true}, {DecodeDds, "DDS", true}, {DecodeJpeg, "JPEG", true},
    {DecodePng, "PNG", true},   {DecodeTga, "TGA", true}, {DecodeDib, "DIB", false},
};

}  // namespace

HRESULT DecodeImageFileNoted(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info,
                             DecodeOutcome* outcome, const DecodeOptions& limits) noexcept {
    bool decoded = false;
    for (const NamedDecoder& decoder : DECODERS) {
        const bool noted = outcome && decoder.keepsReasons;
        const bool hadReason = outcome && outcome->notes.reason[0] != '\0';
        image.notes = noted ? &outcome->notes : nullptr;
        const HRESULT hr = decoder.decode(image, data, size, limits);
        image.notes = nullptr;
        if (SUCCEEDED(hr)) {
            decoded = true;
            if (outcome) outcome->decoder = decoder.name;
            break;
        }
        if (outcome) {
            if (hr == E_OUTOFMEMORY) outcome->notes.outOfMemory = true;
            if (!hadReason && outcome->notes.reason[0] != '\0') outcome->decoder = decoder.name;
        }
        image.Empty();  // no partial result survives into the next attempt
        // Every decoder checks its signature or header before it allocates, so running out of
        // memory (or over the budget) means the file was recognised: another decoder would only
        // misread it. Likewise damage refused under strict limits.
        if (hr == E_OUTOFMEMORY || hr == ERR_INVALID_DATA) return hr;
    }
    if (!decoded) return ERR_INVALID_DATA;
    // A warning belongs to the decode that succeeded; reasons of earlier refusals are moot.
    if (outcome) outcome->notes.reason[0] = '\0';

    if (info) {
        uint32_t levels = 1;
        for (const DecodedImage* mip = image.nextMip; mip; mip = mip->nextMip) ++levels;
        info->width = uint32_t(image.rect.right);
        info->height = uint32_t(image.rect.bottom);
        info->depth = image.depth;
        info->mipLevels = levels;
        info->format = image.format;
    }
    return S_OK;
}

HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info,
                        const DecodeOptions& limits) noexcept {
    return DecodeImageFileNoted(image, data, size, info, nullptr, limits);
}

HRESULT DecodeImageFile(DecodedImage& image, const void* data, uint32_t size, ImageInfo* info) noexcept {
    return DecodeImageFile(image, data, size, info, DecodeOptions());
}

}  // namespace texload
