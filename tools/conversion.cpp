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
#include "format_names.h"
#include "messages.h"
#include "png_output.h"

namespace texload::tool {
namespace {

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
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
    if (!ok || std::fflush(stdout) != 0) return {"standard output: " + SystemSentence(LastFileError()), LastFileError()};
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

// Converts level `o.level` of the texture into 8-bit RGBA with the library and writes it.
Outcome WritePng(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                 const Options& o) {
    IDirect3DTexture8* texture = loaded.texture.p;
    if (o.level >= texture->GetLevelCount()) {
        return {"level " + std::to_string(o.level) + " does not exist: the texture has " +
                    std::to_string(texture->GetLevelCount()) + " levels",
                D3DERR_INVALIDCALL};
    }
    Ref<IDirect3DSurface8> source;
    HRESULT hr = texture->GetSurfaceLevel(o.level, &source);
    if (FAILED(hr)) return {"cannot read the level", hr};
    D3DSURFACE_DESC desc;
    source->GetDesc(&desc);

    Ref<IDirect3DTexture8> rgba;
    hr = device->CreateTexture(desc.Width, desc.Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &rgba);
    if (FAILED(hr)) return {"cannot create the conversion surface", hr};
    Ref<IDirect3DSurface8> target;
    hr = rgba->GetSurfaceLevel(0, &target);
    const PALETTEENTRY* palette = loaded.hasPalette ? loaded.palette : nullptr;
    if (SUCCEEDED(hr)) hr = LoadSurfaceFromSurface(target.p, nullptr, nullptr, source.p, palette, nullptr, FILTER_NONE, 0);
    if (FAILED(hr)) return {"no conversion from " + FormatName(desc.Format) + " to 8-bit RGBA for PNG", hr};

    D3DLOCKED_RECT locked;
    hr = target->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) return {"cannot lock the converted level", hr};
    // A8R8G8B8 is blue, green, red, alpha in memory; PNG wants red first.
    std::vector<uint8_t> pixels(size_t(desc.Width) * desc.Height * 4);
    for (uint32_t y = 0; y < desc.Height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        uint8_t* out = &pixels[size_t(y) * desc.Width * 4];
        for (uint32_t x = 0; x < desc.Width; ++x) {
            out[4 * x + 0] = row[4 * x + 2];
            out[4 * x + 1] = row[4 * x + 1];
            out[4 * x + 2] = row[4 * x + 0];
            out[4 * x + 3] = row[4 * x + 3];
        }
    }
    target->UnlockRect();
    return WriteRgbaPng(output, pixels.data(), desc.Width * 4, desc.Width, desc.Height);
}

Outcome WriteBytes(const std::string& output, const std::string& file) {
    if (IsStandardStream(output)) {
        errno = 0;
        if (std::fwrite(file.data(), 1, file.size(), stdout) != file.size() || std::fflush(stdout) != 0) {
            return {"standard output: " + SystemSentence(LastFileError()), LastFileError()};
        }
        return {};
    }
    errno = 0;
    FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) {
        const HRESULT hr = LastFileError();
        return {"cannot create: " + SystemSentence(hr), hr};
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    const bool closed = std::fclose(out) == 0;
    if (!closed || !written) {
        const HRESULT hr = LastFileError();
        std::remove(output.c_str());
        return {"cannot write: " + SystemSentence(hr), hr};
    }
    return {};
}

Outcome WriteDdsFile(IDirect3DTexture8* texture, const std::string& output) {
    D3DSURFACE_DESC top;
    texture->GetLevelDesc(0, &top);
    if (DdsRowBytes(top.Format, 1) == 0) return {"DDS cannot hold " + FormatName(top.Format) + " textures here", E_FAIL};
    const uint32_t levels = texture->GetLevelCount();
    std::vector<Ref<IDirect3DSurface8>> surfaces(levels);
    std::vector<DdsLevel> locked;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < levels && SUCCEEDED(hr); ++i) {
        hr = texture->GetSurfaceLevel(i, &surfaces[i]);
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT rect;
        if (SUCCEEDED(hr)) hr = surfaces[i]->GetDesc(&desc);
        if (SUCCEEDED(hr)) hr = surfaces[i]->LockRect(&rect, nullptr, D3DLOCK_READONLY);
        if (SUCCEEDED(hr)) {
            locked.push_back(DdsLevel{static_cast<const uint8_t*>(rect.pBits), uint32_t(rect.Pitch), desc.Width,
                                      desc.Height});
        }
    }
    std::string file;
    if (SUCCEEDED(hr)) WriteDds(top.Format, locked, &file);
    for (size_t i = 0; i < locked.size(); ++i) surfaces[i]->UnlockRect();
    if (FAILED(hr)) return {"cannot read the texture's levels", hr};
    return WriteBytes(output, file);
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

SoftwareDeviceProfile ToolProfile(const Options& o) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.textureFormatCount = 0;
    if (o.deviceFormats.empty()) {
        for (const FormatDescription& d : FORMATS) profile.Accept(D3DFORMAT(d.format));
    } else {
        for (uint32_t f : o.deviceFormats) profile.Accept(D3DFORMAT(f));
    }
    profile.caps.TextureCaps = o.noMip ? 0 : D3DPTEXTURECAPS_MIPMAP;
    if (o.pow2) profile.caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    if (o.square) profile.caps.TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
    profile.caps.MaxTextureWidth = o.maxSize;
    profile.caps.MaxTextureHeight = o.maxSize;
    profile.caps.MaxTextureAspectRatio = o.maxAspect;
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

HRESULT LoadTexture(IDirect3DDevice8* device, const Input& input, const Options& o, LoadedTexture* loaded) {
    // A palette output keeps palette formats palettised; ask for it only when one is wanted,
    // so that palette images otherwise load as colour textures, as they do by default.
    loaded->hasPalette = o.format == D3DFMT_P8 || o.format == D3DFMT_A8P8;
    const uint32_t levels = o.levels == 0 ? DEFAULT_VALUE : o.levels;
    LoadOptions options;
    options.report = &loaded->report;
    PALETTEENTRY* palette = loaded->hasPalette ? loaded->palette : nullptr;
    if (input.inMemory) {
        return LoadTextureFromMemoryWithOptions(device, input.bytes.data(), UINT(input.bytes.size()), o.width,
                                                o.height, levels, 0, D3DFORMAT(o.format), o.pool, o.filter,
                                                o.mipFilter, o.colorKey, &loaded->info, palette, &loaded->texture,
                                                options);
    }
    return LoadTextureFromFileWithOptions(device, input.name.c_str(), o.width, o.height, levels, 0,
                                          D3DFORMAT(o.format), o.pool, o.filter, o.mipFilter, o.colorKey,
                                          &loaded->info, palette, &loaded->texture, options);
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

HRESULT DecodeInput(const Input& input, uint32_t format, PlainImage* image, LoadReport* report) {
    LoadOptions options;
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

Outcome WriteRgbaPng(const std::string& output, const uint8_t* rgba, uint32_t pitch, uint32_t width,
                     uint32_t height) {
    // The PNG writer writes files; standard output gets a temporary file's bytes.
    const std::string path = IsStandardStream(output) ? TemporaryFile() : output;
    if (path.empty()) return {"cannot create a temporary file: " + SystemSentence(LastFileError()), LastFileError()};
    errno = 0;
    const std::string error = WritePngFile(path, rgba, pitch, width, height);
    Outcome outcome;
    if (!error.empty()) {
        const HRESULT hr = LastFileError();
        // The writer's message names the path, which the failure line already does.
        outcome = {std::string(error.rfind("cannot create", 0) == 0 ? "cannot create: " : "cannot write: ") +
                       SystemSentence(hr),
                   hr};
    } else if (IsStandardStream(output)) {
        outcome = CopyToStandardOutput(path);
    }
    if (IsStandardStream(output)) std::remove(path.c_str());
    return outcome;
}

Outcome WriteTexture(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                     const Options& o) {
    if (OutputIsPng(output, o)) return WritePng(device, loaded, output, o);
    if (OutputIsDds(output, o)) return WriteDdsFile(loaded.texture.p, output);
    return {"the output must end in .png or .dds", E_INVALIDARG};
}

Outcome WritePngWithoutDevice(const Input& input, const std::string& output, const Options& o, bool* used,
                              LoadReport* report) {
    *used = false;
    if (o.textureOptionsGiven) return {};
    PlainImage image;
    const HRESULT hr = DecodeInput(input, D3DFMT_A8R8G8B8, &image, report);
    if (FAILED(hr)) {
        // A conversion the plain path cannot make may still succeed through the texture.
        if (hr == E_FAIL) return {};
        Outcome failed{ReasonOf(*report, hr), hr};
        failed.readFailed = true;
        *used = true;
        return failed;
    }
    const PlainLevel* top = image.Level(0, 0);
    const PlainLevel* level = image.Level(0, o.level);
    // The device's path would change the size (the largest side, whole DXT blocks) or hold
    // fewer levels (a side that is not a power of two).
    uint32_t fileFormat = 0;
    {
        ImageProbe probe;
        LoadReport ignored;
        if (SUCCEEDED(ProbeInput(input, &probe, &ignored))) fileFormat = probe.format;
    }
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
    // A8R8G8B8 is blue, green, red, alpha in memory; PNG wants red first.
    std::vector<uint8_t> pixels(size_t(level->width) * level->height * 4);
    for (uint32_t y = 0; y < level->height; ++y) {
        const uint8_t* row = level->bits + size_t(y) * level->pitch;
        uint8_t* out = &pixels[size_t(y) * level->width * 4];
        for (uint32_t x = 0; x < level->width; ++x) {
            out[4 * x + 0] = row[4 * x + 2];
            out[4 * x + 1] = row[4 * x + 1];
            out[4 * x + 2] = row[4 * x + 0];
            out[4 * x + 3] = row[4 * x + 3];
        }
    }
    return WriteRgbaPng(output, pixels.data(), level->width * 4, level->width, level->height);
}

}  // namespace texload::tool
