#include "conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <texload/formats.h>
#include "dds_writer.h"
#include "default_pool.h"
#include "format_names.h"
#include "messages.h"
#include "output_file.h"
#include "png_output.h"

namespace texload::tool {
namespace {

// Only s is lowered, so suffix must be given in lower case: "a.PNG" ends in ".png", compared from
// index 5 - 4 = 1.
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // Without this the unsigned subtraction below would wrap and index outside s.
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        // The cast matters because tolower is undefined for negative char values other than EOF.
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    }
    return true;
}

// The result for the errno a failed file call left, E_FAIL when it left none.
HRESULT LastFileError() {
    const HRESULT hr = ResultFromSystemError(errno);
    return hr == S_OK ? E_FAIL : hr;
}

std::string SystemSentence(HRESULT hr) {
    ResultText text;
    DescribeResult(hr, &text);
    return text.sentence;
}

// Copies the file at path to standard output.
Outcome CopyToStandardOutput(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return {"cannot read the temporary output", LastFileError()};
    char buffer[65536];
    size_t n = 0;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, stdout) == n;
    std::fclose(in);
    errno = 0;
    if (!ok || std::fflush(stdout) != 0) {
        const HRESULT hr = LastFileError();
        return {"cannot write: " + SystemSentence(hr), hr};  // the line names "-"
    }
    return {};
}

// A fresh temporary file name (the file exists, empty, until removed).
std::string TemporaryFile() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/texload-out-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    return pattern;
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Writes to standard output through a temporary file written as any output is, then copied.
template <class Write>
Outcome ThroughStandardOutput(const std::string& output, const Options& o, Write write) {
    if (!IsStandardStream(output)) return write(output, o);
    const std::string path = TemporaryFile();
    if (path.empty()) {
        const HRESULT hr = LastFileError();
        return {"cannot create a temporary file: " + SystemSentence(hr), hr};
    }
    Options replacing = o;
    replacing.overwrite = true;  // the temporary file exists, empty, and is ours
    Outcome outcome = write(path, replacing);
    // The temporary file is the tool's own business: a failure names standard output.
    if (outcome.Failed()) outcome.message = WithoutPath(outcome.message, path);
    if (!outcome.Failed()) outcome = CopyToStandardOutput(path);
    std::remove(path.c_str());
    return outcome;
}

}  // namespace

LoadOptions LibraryOptions(const Options& o) {
    LoadOptions options;
    options.maxPixels = o.maxPixels;
    options.strict = o.strict;
    options.ignoreFileGamma = o.ignoreFileGamma;
    options.gammaCorrectMips = o.gammaCorrectMips;
    options.highQualityDxt = o.highQualityDxt;
    return options;
}

SoftwareDeviceProfile ToolProfile(const Options& o) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.textureFormatCount = 0;
    if (o.deviceFormats.empty()) {
        for (const FormatDescription& d : FORMATS) profile.Accept(D3DFORMAT(d.format));
    } else {
        for (uint32_t f : o.deviceFormats) profile.Accept(D3DFORMAT(f));
    }
    // Cube and volume textures follow the plain ones' rules: mipmaps unless nomip, powers of
    // two with pow2, sides up to --max-size.
    DWORD& caps = profile.caps.TextureCaps;
    caps = D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP;
    if (!o.noMip) caps |= D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP;
    if (o.pow2) caps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_CUBEMAP_POW2 | D3DPTEXTURECAPS_VOLUMEMAP_POW2;
    if (o.square) caps |= D3DPTEXTURECAPS_SQUAREONLY;
    profile.caps.MaxTextureWidth = o.maxSize;
    profile.caps.MaxTextureHeight = o.maxSize;
    profile.caps.MaxTextureAspectRatio = o.maxAspect;
    profile.caps.MaxVolumeExtent = o.maxSize;
    if (o.noCube) profile.RemoveCubeTextures();
    if (o.noVolume) profile.RemoveVolumeTextures();
    profile.displayMode.Format = D3DFMT_X8R8G8B8;
    return profile;
}

HRESULT OpenInput(const std::string& name, Input* input) {
    input->name = name;
    input->inMemory = IsStandardStream(name);
    input->bytes.clear();
    if (!input->inMemory) return S_OK;
    char buffer[65536];
    size_t n = 0;
    errno = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (input->bytes.size() + n > 0xFFFFFFFFu) return HRESULT_FROM_WIN32(223);  // beyond a 32-bit size
        input->bytes.insert(input->bytes.end(), buffer, buffer + n);
    }
    if (std::ferror(stdin)) return LastFileError();
    return S_OK;
}

namespace {

// A default-pool cube or volume texture of the same description takes a copy of the loaded
// system-memory one, as CopyToDefaultPool shows for plain textures.
HRESULT CopyKindToDefaultPool(IDirect3DDevice8* device, const LoadedTexture& loaded) {
    const TextureShape shape = ShapeOf(loaded);
    HRESULT hr;
    if (loaded.kind == TextureKind::CUBE) {
        ComRef<IDirect3DCubeTexture8> copy;
        hr = device->CreateCubeTexture(shape.width, shape.levels, 0, D3DFORMAT(shape.format), D3DPOOL_DEFAULT,
                                       copy.Out());
        if (SUCCEEDED(hr)) hr = device->UpdateTexture(loaded.cube.get(), copy.get());
    } else {
        ComRef<IDirect3DVolumeTexture8> copy;
        hr = device->CreateVolumeTexture(shape.width, shape.height, shape.depth, shape.levels, 0,
                                         D3DFORMAT(shape.format), D3DPOOL_DEFAULT, copy.Out());
        if (SUCCEEDED(hr)) hr = device->UpdateTexture(loaded.volume.get(), copy.get());
    }
    return hr;
}

// What the file's header says it is; a file the probe cannot read loads as a plain texture,
// whose load then says why it fails.
TextureKind KindOf(const Input& input) {
    ImageProbe probe;
    LoadReport ignored;
    if (FAILED(ProbeInput(input, &probe, &ignored))) return TextureKind::PLAIN;
    if (probe.volume) return TextureKind::VOLUME;
    return probe.faces == 6 ? TextureKind::CUBE : TextureKind::PLAIN;
}

}  // namespace

TextureShape ShapeOf(const LoadedTexture& loaded) {
    TextureShape shape;
    if (loaded.kind == TextureKind::VOLUME) {
        D3DVOLUME_DESC desc{};
        loaded.volume->GetLevelDesc(0, &desc);
        shape.width = desc.Width, shape.height = desc.Height, shape.depth = desc.Depth;
        shape.format = desc.Format;
        shape.levels = loaded.volume->GetLevelCount();
        return shape;
    }
    D3DSURFACE_DESC desc{};
    if (loaded.kind == TextureKind::CUBE) {
        loaded.cube->GetLevelDesc(0, &desc);
        shape.levels = loaded.cube->GetLevelCount();
        shape.faces = 6;
    } else {
        loaded.texture->GetLevelDesc(0, &desc);
        shape.levels = loaded.texture->GetLevelCount();
    }
    shape.width = desc.Width, shape.height = desc.Height;
    shape.format = desc.Format;
    return shape;
}

std::string CheckPlane(const LoadedTexture& loaded, const Options& o) {
    const TextureShape shape = ShapeOf(loaded);
    if (o.level >= shape.levels) {
        return "level " + std::to_string(o.level) + " does not exist: the texture has " + std::to_string(shape.levels) +
               " levels";
    }
    if (o.faceGiven && loaded.kind != TextureKind::CUBE) return "--face goes with a cube map, and this file is not one";
    if (o.sliceGiven && loaded.kind != TextureKind::VOLUME) {
        return "--slice goes with a volume texture, and this file is not one";
    }
    if (o.sliceGiven) {
        const uint32_t depth = shape.depth >> o.level ? shape.depth >> o.level : 1;
        if (o.slice >= depth) {
            return "slice " + std::to_string(o.slice) + " does not exist: level " + std::to_string(o.level) + " has " +
                   std::to_string(depth) + " slice" + (depth == 1 ? "" : "s");
        }
    }
    return {};
}

Outcome PlaneSurface(IDirect3DDevice8* device, const LoadedTexture& loaded, const Options& o,
                     ComRef<IDirect3DSurface8>* surface) {
    const std::string wrong = CheckPlane(loaded, o);
    if (!wrong.empty()) return {wrong, D3DERR_INVALIDCALL};
    HRESULT hr;
    if (loaded.kind == TextureKind::PLAIN) {
        hr = loaded.texture->GetSurfaceLevel(o.level, surface->Out());
    } else if (loaded.kind == TextureKind::CUBE) {
        hr = loaded.cube->GetCubeMapSurface(D3DCUBEMAP_FACES(o.face), o.level, surface->Out());
    } else {
        // A slice is copied as it is into a plain surface of the volume's format.
        D3DVOLUME_DESC desc{};
        hr = loaded.volume->GetLevelDesc(o.level, &desc);
        ComRef<IDirect3DTexture8> plane;
        if (SUCCEEDED(hr)) {
            hr = device->CreateTexture(desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM, plane.Out());
        }
        if (SUCCEEDED(hr)) hr = plane->GetSurfaceLevel(0, surface->Out());
        D3DLOCKED_BOX box{};
        if (SUCCEEDED(hr)) hr = loaded.volume->LockBox(o.level, &box, nullptr, D3DLOCK_READONLY);
        if (SUCCEEDED(hr)) {
            const RECT all{0, 0, LONG(desc.Width), LONG(desc.Height)};
            const PALETTEENTRY* palette = loaded.hasPalette ? loaded.palette : nullptr;
            hr = LoadSurfaceFromMemory(surface->get(), palette, nullptr,
                                       static_cast<const uint8_t*>(box.pBits) + size_t(o.slice) * box.SlicePitch,
                                       desc.Format, UINT(box.RowPitch), palette, &all, FILTER_NONE, 0);
            loaded.volume->UnlockBox(o.level);
        }
    }
    if (FAILED(hr)) return {"cannot read the level", hr};
    return {};
}

HRESULT LoadTexture(IDirect3DDevice8* device, const Input& input, const Options& o, LoadedTexture* loaded) {
    // A palette output keeps palette formats palettised; ask for it only when one is wanted,
    // so that palette images otherwise load as colour textures, as they do by default.
    loaded->hasPalette = o.format == D3DFMT_P8 || o.format == D3DFMT_A8P8;
    const uint32_t levels = o.levels == 0 ? DEFAULT_VALUE : o.levels;
    LoadOptions options = LibraryOptions(o);
    options.report = &loaded->report;
    PALETTEENTRY* palette = loaded->hasPalette ? loaded->palette : nullptr;
    // A default-pool texture cannot be read back: convert writes a system-memory one and shows
    // that the default pool takes a copy of it.
    const bool readBack = o.pool == D3DPOOL_DEFAULT && o.command == "convert";
    const D3DPOOL pool = readBack ? D3DPOOL_SYSTEMMEM : o.pool;
    loaded->kind = KindOf(input);
    const void* bytes = input.bytes.data();
    const UINT size = UINT(input.bytes.size());
    HRESULT hr;
    if (loaded->kind == TextureKind::CUBE) {
        // A cube face is square: one side decides, the width unless only the height is given.
        const uint32_t edge = o.width != DEFAULT_VALUE ? o.width : o.height;
        hr = input.inMemory
                 ? LoadCubeTextureFromMemoryWithOptions(device, bytes, size, edge, levels, 0, D3DFORMAT(o.format), pool,
                                                        o.filter, o.mipFilter, o.colorKey, &loaded->info, palette,
                                                        loaded->cube.Out(), options)
                 : LoadCubeTextureFromFileWithOptions(device, input.name.c_str(), edge, levels, 0, D3DFORMAT(o.format),
                                                      pool, o.filter, o.mipFilter, o.colorKey, &loaded->info, palette,
                                                      loaded->cube.Out(), options);
        return SUCCEEDED(hr) && readBack ? CopyKindToDefaultPool(device, *loaded) : hr;
    }
    if (loaded->kind == TextureKind::VOLUME) {
        hr = input.inMemory
                 ? LoadVolumeTextureFromMemoryWithOptions(device, bytes, size, o.width, o.height, DEFAULT_VALUE, levels,
                                                          0, D3DFORMAT(o.format), pool, o.filter, o.mipFilter,
                                                          o.colorKey, &loaded->info, palette, loaded->volume.Out(),
                                                          options)
                 : LoadVolumeTextureFromFileWithOptions(device, input.name.c_str(), o.width, o.height, DEFAULT_VALUE,
                                                        levels, 0, D3DFORMAT(o.format), pool, o.filter, o.mipFilter,
                                                        o.colorKey, &loaded->info, palette, loaded->volume.Out(),
                                                        options);
        return SUCCEEDED(hr) && readBack ? CopyKindToDefaultPool(device, *loaded) : hr;
    }
    if (input.inMemory) {
        hr = LoadTextureFromMemoryWithOptions(device, input.bytes.data(), UINT(input.bytes.size()), o.width, o.height,
                                              levels, 0, D3DFORMAT(o.format), pool, o.filter, o.mipFilter,
                                              o.colorKey, &loaded->info, palette, loaded->texture.Out(), options);
    } else {
        hr = LoadTextureFromFileWithOptions(device, input.name.c_str(), o.width, o.height, levels, 0,
                                            D3DFORMAT(o.format), pool, o.filter, o.mipFilter, o.colorKey,
                                            &loaded->info, palette, loaded->texture.Out(), options);
    }
    return SUCCEEDED(hr) && readBack ? CopyToDefaultPool(device, loaded->texture.get()) : hr;
}

HRESULT LoadTexture(IDirect3DDevice8* device, const std::string& file, const Options& o, LoadedTexture* loaded) {
    Input input;
    const HRESULT hr = OpenInput(file, &input);
    if (FAILED(hr)) return hr;
    return LoadTexture(device, input, o, loaded);
}

std::string LoadFailureReason(const LoadedTexture& loaded, HRESULT hr) {
    return ReasonOf(loaded.report, hr);
}

HRESULT ProbeInput(const Input& input, ImageProbe* probe, LoadReport* report) {
    LoadOptions options;
    options.report = report;
    if (input.inMemory) return ProbeImageMemory(input.bytes.data(), UINT(input.bytes.size()), probe, options);
    return ProbeImageFile(input.name.c_str(), probe, options);
}

HRESULT DecodeInput(const Input& input, uint32_t format, PlainImage* image, LoadReport* report,
                    const Options& o) {
    LoadOptions options = LibraryOptions(o);
    options.report = report;
    if (input.inMemory) return DecodeImageToPixels(input.bytes.data(), UINT(input.bytes.size()), format, image, options);
    return DecodeImageFileToPixels(input.name.c_str(), format, image, options);
}

bool OutputIsPng(const std::string& output, const Options& o) {
    return IsStandardStream(output) ? o.to == "png" : EndsWith(output, ".png");
}
bool OutputIsDds(const std::string& output, const Options& o) {
    return IsStandardStream(output) ? o.to == "dds" : EndsWith(output, ".dds");
}

Outcome WriteTexture(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                     const Options& o) {
    if (OutputIsPng(output, o)) {
        return ThroughStandardOutput(output, o, [&](const std::string& path, const Options& options) {
            return WritePngLevel(device, loaded, path, options);
        });
    }
    if (OutputIsDds(output, o)) {
        return ThroughStandardOutput(output, o, [&](const std::string& path, const Options& options) {
            return WriteDdsTexture(loaded, path, options);
        });
    }
    return {"the output must end in .png or .dds", E_INVALIDARG};
}

Outcome WritePngWithoutDevice(const Input& input, const std::string& output, const Options& o, bool* used,
                              LoadReport* report) {
    *used = false;
    if (o.textureOptionsGiven) return {};
    // The layout the device's path would choose: the file's format becomes the texture's (or
    // for a palette, the colour format it widens to), which picks the same layout.
    ImageProbe probe;
    LoadReport ignored;
    if (FAILED(ProbeInput(input, &probe, &ignored))) return {};
    // A volume's slices, a face of a file that has one, or a face asked of a file without
    // faces: the device's path loads it, or says what is wrong.
    if (probe.volume || o.sliceGiven || (o.faceGiven && probe.faces != 6)) return {};
    const uint32_t face = o.faceGiven ? o.face : 0;
    PlainImage image;
    HRESULT hr = S_OK;
    uint32_t layout = PngMemoryFormat(D3DFORMAT(probe.format), nullptr);
    if (probe.format == D3DFMT_P8) {
        // Whether the palette is opaque decides between RGB and RGBA.
        hr = DecodeInput(input, D3DFMT_UNKNOWN, &image, report, o);
        if (SUCCEEDED(hr)) layout = PngMemoryFormat(D3DFMT_P8, image.hasPalette ? image.palette : nullptr);
        image.Reset();
    }
    if (SUCCEEDED(hr)) hr = DecodeInput(input, layout, &image, report, o);
    if (FAILED(hr)) {
        // A conversion the plain path cannot make may still succeed through the texture.
        if (hr == E_FAIL) return {};
        Outcome failed{ReasonOf(*report, hr), hr};
        failed.readFailed = true;
        *used = true;
        return failed;
    }
    const PlainLevel* top = image.Level(face, 0);
    const PlainLevel* level = image.Level(face, o.level);
    // The device's path would change the size (the largest side, whole DXT blocks) or hold
    // fewer levels (a side that is not a power of two).
    const uint32_t fileFormat = probe.format;
    // The device's path copies DXT blocks only for whole 4x4 blocks; a smaller level is decoded
    // and encoded again there, so its PNG would differ from one of the file's own blocks.
    const bool blocks = IsBlockCompressed(fileFormat) && level &&
                        (top->width % 4 != 0 || top->height % 4 != 0 || level->width % 4 != 0 ||
                         level->height % 4 != 0);
    if (!level || top->width > o.maxSize || top->height > o.maxSize || blocks ||
        (o.level > 0 && (!IsPowerOfTwo(top->width) || !IsPowerOfTwo(top->height)))) {
        return {};
    }
    *used = true;
    return ThroughStandardOutput(output, o, [&](const std::string& path, const Options& options) {
        return WritePngPixels(path, level->bits, level->pitch, level->width, level->height, D3DFORMAT(image.format),
                              options);
    });
}

}  // namespace texload::tool
