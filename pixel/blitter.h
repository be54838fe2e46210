// The conversion dispatcher: one immutable job (the two sides, the parsed filter and the codecs
// of the layers above) goes in; the dispatcher makes a codec for each side and offers the work
// to a fixed chain of routines, the first to succeed doing the whole work.
#pragma once

#include <cstdint>

#include <texload/types.h>
#include "pixel/blit_desc.h"
#include "pixel/pixel_codec.h"

namespace texload {

// A filter word taken apart once: the type in the low 16 bits, the mirror flags and the dither
// flag. valid is false for a type outside 1 to 5 or any of bits 20 to 31 set; such a filter is
// refused by Blit and matches no routine.
struct ConversionFilter {
    uint32_t type;    // FILTER_NONE .. FILTER_BOX when valid
    uint32_t mirror;  // FILTER_MIRROR_U, _V and _W, in their places in the word
    bool dither;      // pack the destination with ordered dithering
    bool valid;
    // Resample colour in linear light: the box, linear and tent filters decode sRGB-encoded
    // red, green and blue to linear light after unpacking and encode them again before packing
    // (alpha stays as stored; signed formats are never converted). Copies, same-size and point
    // conversions move pixels without mixing them and are unaffected. Not part of the filter
    // word: ParseFilter leaves it off, and the caller sets it.
    bool linearLight = false;
    // Ask the front end for the extension codecs of the quality encoders (a DXT destination is
    // then encoded by the slower, better block encoder). Not part of the filter word either; the
    // conversion engine itself never reads it.
    bool highQualityBlocks = false;

    bool MirrorU() const noexcept { return (mirror & FILTER_MIRROR_U) != 0; }
    bool MirrorV() const noexcept { return (mirror & FILTER_MIRROR_V) != 0; }
    bool MirrorW() const noexcept { return (mirror & FILTER_MIRROR_W) != 0; }
};

constexpr ConversionFilter ParseFilter(uint32_t word) noexcept {
    const uint32_t type = word & 0xFFFF;
    const bool valid = type >= FILTER_NONE && type <= FILTER_BOX && (word & 0xFFF00000u) == 0;
    return ConversionFilter{type, word & FILTER_MIRROR, (word & FILTER_DITHER) != 0, valid};
}

// One conversion, described in full before it starts and never changed by it. The records are
// copies: the dispatcher reads dest.dither from nowhere but filter.dither, so whatever the
// caller's record holds there is ignored.
struct ConversionJob {
    BlitDesc dest;
    BlitDesc source;
    ConversionFilter filter;
    CodecTable codecs;  // codecs for formats the engine does not serve itself (DXT); may be empty
};

// S_OK, E_FAIL (no codec for a side, signed against unsigned channels, or no routine took the
// work) or D3DERR_INVALIDCALL (an invalid filter).
HRESULT Blit(const ConversionJob& job) noexcept;

// What each routine of the chain works on: the job's filter and extension codecs and the two
// codecs the dispatcher made for its sides. The routines read nothing else.
struct Conversion {
    ConversionFilter filter;
    CodecTable codecs;
    PixelCodec& source;
    PixelCodec& dest;
};

// The chain, in order. Each declines with E_FAIL without touching the destination when its
// acceptance test fails; they may also fail for want of memory.
HRESULT CopySameFormat(const Conversion& c) noexcept;
HRESULT ConvertSameSize(const Conversion& c) noexcept;
HRESULT ConvertUnfiltered(const Conversion& c) noexcept;
HRESULT ConvertPoint(const Conversion& c) noexcept;
HRESULT BoxFilter2D(const Conversion& c) noexcept;
HRESULT BoxFilter3D(const Conversion& c) noexcept;
HRESULT LinearFilter2D(const Conversion& c) noexcept;
HRESULT LinearFilter3D(const Conversion& c) noexcept;
HRESULT TriangleFilter2D(const Conversion& c) noexcept;
HRESULT TriangleFilter3D(const Conversion& c) noexcept;

// Block copy for DXT, reached only through CopySameFormat.
HRESULT CopyBlocks(const Conversion& c) noexcept;

}  // namespace texload
