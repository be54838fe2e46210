#include "png_output.h"

#include <png.h>

#include "output_file.h"

namespace texload::tool {
namespace {

// What the PNG file holds and the surface format whose bytes are that layout in memory.
struct PngLayout {
    D3DFORMAT memoryFormat;
    png_uint_32 pngFormat;
};

constexpr PngLayout GREY = {D3DFMT_L8, PNG_FORMAT_GRAY};
constexpr PngLayout GREY_ALPHA = {D3DFMT_A8L8, PNG_FORMAT_GA};          // luminance, then alpha
constexpr PngLayout RGB = {D3DFMT_R8G8B8, PNG_FORMAT_BGR};              // blue, green, red
constexpr PngLayout RGBA = {D3DFMT_A8R8G8B8, PNG_FORMAT_BGRA};          // blue, green, red, alpha

// Formats whose conversion to colour gives an alpha other than opaque: alpha channels, a
// DXT1 transparent colour, and the signed formats whose luminance or Q travels in alpha.
constexpr D3DFORMAT ALPHA_FORMATS[] = {
    D3DFMT_A8R8G8B8, D3DFMT_A8P8,     D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,
    D3DFMT_A8R3G3B2, D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_DXT1,
    D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

PngLayout ChooseLayout(D3DFORMAT format, const PALETTEENTRY* palette) {
    if (format == D3DFMT_L8) return GREY;
    if (format == D3DFMT_A8L8 || format == D3DFMT_A4L4) return GREY_ALPHA;
    // A P8 palette's flags are its alpha: opaque palettes lose nothing as RGB.
    if (format == D3DFMT_P8) {
        for (int i = 0; palette && i < 256; ++i) {
            if (palette[i].peFlags != 0xFF) return RGBA;
        }
        return RGB;
    }
    for (D3DFORMAT f : ALPHA_FORMATS) {
        if (f == format) return RGBA;
    }
    return RGB;
}

// A locked level in the layout's byte order: the texture's own surface when it already is
// one and can be locked, else a converted copy. Unlocks in the destructor.
class ReadableLevel {
public:
    ReadableLevel() = default;
    ReadableLevel(const ReadableLevel&) = delete;
    ReadableLevel& operator=(const ReadableLevel&) = delete;
    ~ReadableLevel() {
        if (locked_) surface_->UnlockRect();
    }

    Outcome Lock(IDirect3DDevice8* device, IDirect3DSurface8* source, const D3DSURFACE_DESC& desc,
                 const PngLayout& layout, const PALETTEENTRY* palette) {
        HRESULT hr;
        if (desc.Format == layout.memoryFormat && desc.Pool != D3DPOOL_DEFAULT) {
            source->AddRef();
            *surface_.Out() = source;  // the reference just added
        } else {
            // An image surface, not a texture: the device's list of texture formats need not
            // include the layout's format.
            hr = device->CreateImageSurface(desc.Width, desc.Height, layout.memoryFormat, surface_.Out());
            if (FAILED(hr)) return {"cannot create the conversion surface", hr};
            hr = LoadSurfaceFromSurface(surface_.get(), nullptr, nullptr, source, palette, nullptr, FILTER_NONE, 0);
            if (FAILED(hr)) return {"cannot convert the level for PNG", hr};
        }
        hr = surface_->LockRect(&rect, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr)) return {"cannot lock the level", hr};
        locked_ = true;
        return {};
    }

    D3DLOCKED_RECT rect{};

private:
    ComRef<IDirect3DSurface8> surface_;
    bool locked_ = false;
};

// The layout whose bytes in memory are those of memoryFormat (one of the four layouts').
PngLayout LayoutOfMemoryFormat(D3DFORMAT memoryFormat) {
    for (const PngLayout& l : {GREY, GREY_ALPHA, RGB, RGBA}) {
        if (l.memoryFormat == memoryFormat) return l;
    }
    return RGBA;
}

// Streams the rows to the open output with libpng's simplified writer and commits the file.
Outcome WriteRows(OutputFile& file, const std::string& output, const uint8_t* bits, uint32_t pitch, uint32_t width,
                  uint32_t height, const PngLayout& layout) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = layout.pngFormat;
    // 8-bit components, so the stride in components is the pitch in bytes.
    if (!png_image_write_to_stdio(&image, file.stream(), 0, bits, png_int_32(pitch), nullptr)) {
        file.Fail("cannot write " + output + ": " + image.message, E_FAIL);
    }
    png_image_free(&image);
    return file.Commit();
}

}  // namespace

D3DFORMAT PngMemoryFormat(D3DFORMAT format, const PALETTEENTRY* palette) {
    return ChooseLayout(format, palette).memoryFormat;
}

Outcome WritePngPixels(const std::string& output, const uint8_t* bits, uint32_t pitch, uint32_t width,
                       uint32_t height, D3DFORMAT memoryFormat, const Options& o) {
    OutputFile file;
    Outcome outcome = file.Open(output, MayReplace(o));
    if (outcome.Failed()) return outcome;
    return WriteRows(file, output, bits, pitch, width, height, LayoutOfMemoryFormat(memoryFormat));
}

Outcome WritePngLevel(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                      const Options& o) {
    ComRef<IDirect3DSurface8> source;
    const Outcome plane = PlaneSurface(device, loaded, o, &source);
    if (plane.Failed()) return plane;
    D3DSURFACE_DESC desc;
    HRESULT hr = source->GetDesc(&desc);
    if (FAILED(hr)) return {"cannot read the level", hr};

    const PALETTEENTRY* palette = loaded.hasPalette ? loaded.palette : nullptr;
    const PngLayout layout = ChooseLayout(desc.Format, palette);
    // The target is checked before the level is converted: a refused output costs nothing.
    OutputFile file;
    Outcome outcome = file.Open(output, MayReplace(o));
    if (outcome.Failed()) return outcome;
    ReadableLevel level;
    outcome = level.Lock(device, source.get(), desc, layout, palette);
    if (outcome.Failed()) return outcome;
    return WriteRows(file, output, static_cast<const uint8_t*>(level.rect.pBits), uint32_t(level.rect.Pitch),
                     desc.Width, desc.Height, layout);
}

}  // namespace texload::tool
