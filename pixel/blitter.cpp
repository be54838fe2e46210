#include "pixel/blitter.h"

#include <iterator>
#include <optional>

#include "core/memory.h"
#include "pixel/linear_light.h"
#include <texload/d3d8.h>

namespace texload {

namespace {

// The conversion routines in the order they are offered a conversion: raw copies before
// conversions, the same-size conversion before any filter, the exact two-to-one reductions
// before the general tent filter, which accepts every filter type and comes last. The
// resampling ones mix source pixels, and are the ones that linear light changes.
struct ChainEntry {
    HRESULT (*routine)(const Conversion&) noexcept;
    bool resamples;
};
constexpr ChainEntry CHAIN[] = {
    {&CopySameFormat, false}, {&ConvertSameSize, false}, {&ConvertUnfiltered, false}, {&ConvertPoint, false},
    {&BoxFilter2D, true},     {&BoxFilter3D, true},      {&LinearFilter2D, true},     {&LinearFilter3D, true},
    {&TriangleFilter2D, true}, {&TriangleFilter3D, true},
};
static_assert(std::size(CHAIN) == 10, "ten conversion routines");

// Owns one codec. Declared destination after source where both live in one scope, so that the
// destination goes first: the YUV and DXT codecs flush pending rows or blocks when destroyed,
// and nothing may touch the memory after that.
class CodecOwner {
public:
    explicit CodecOwner(PixelCodec* codec) noexcept : codec_(codec) {}
    ~CodecOwner() { Delete(codec_); }
    CodecOwner(const CodecOwner&) = delete;
    CodecOwner& operator=(const CodecOwner&) = delete;
    PixelCodec* get() const noexcept { return codec_; }

private:
    PixelCodec* codec_;
};

}  // namespace

HRESULT Blit(const ConversionJob& job) noexcept {
    if (!job.filter.valid) return D3DERR_INVALIDCALL;

    // Only the destination ever packs, so only its codec carries the dither choice.
    BlitDesc packing = job.dest;
    packing.dither = job.filter.dither ? FILTER_DITHER : 0;
    BlitDesc unpacking = job.source;
    unpacking.dither = 0;

    // The destination codec is made first (a failure there spares the source's allocation) and
    // destroyed first (see CodecOwner).
    PixelCodec* destCodec = CreatePixelCodec(packing, job.codecs);
    CodecOwner source(destCodec ? CreatePixelCodec(unpacking, job.codecs) : nullptr);
    CodecOwner dest(destCodec);
    // Signed (bump-map) formats convert only among themselves.
    if (!dest.get() || !source.get() || dest.get()->channelKind != source.get()->channelKind) return E_FAIL;

    const Conversion conversion{job.filter, job.codecs, *source.get(), *dest.get()};
    // For linear light the resampling routines see both sides through codecs that decode and
    // encode the curve, made when the first of them is reached. Those codecs report no direct
    // access, so the integer box reducer steps aside for the float path.
    const bool linearLight = job.filter.linearLight && source.get()->channelKind == CHANNELS_UNSIGNED;
    std::optional<LinearLightCodec> linearSource, linearDest;
    std::optional<Conversion> linearConversion;
    for (const ChainEntry& entry : CHAIN) {
        const Conversion* c = &conversion;
        if (linearLight && entry.resamples) {
            if (!linearConversion) {
                linearSource.emplace(*source.get());
                linearDest.emplace(*dest.get());
                if (!linearDest->Init()) return E_FAIL;
                linearConversion.emplace(Conversion{job.filter, job.codecs, *linearSource, *linearDest});
            }
            c = &*linearConversion;
        }
        // A failure of any kind only means that this routine declined.
        if (SUCCEEDED(entry.routine(*c))) return S_OK;
    }
    return E_FAIL;
}

}  // namespace texload
