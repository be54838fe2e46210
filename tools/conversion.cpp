#include "conversion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dds_writer.h"
#include "format_names.h"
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

// Converts level `o.level` of the texture into 8-bit RGBA with the library and writes it.
Outcome WritePng(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                 const Options& o) {
    IDirect3DTexture8* texture = loaded.texture.get();
    if (o.level >= texture->GetLevelCount()) {
        return {"level " + std::to_string(o.level) + " does not exist: the texture has " +
                    std::to_string(texture->GetLevelCount()) + " levels",
                D3DERR_INVALIDCALL};
    }
    ComRef<IDirect3DSurface8> source;
    HRESULT hr = texture->GetSurfaceLevel(o.level, source.Out());
    if (FAILED(hr)) return {"cannot read the level", hr};
    D3DSURFACE_DESC desc;
    source->GetDesc(&desc);

    ComRef<IDirect3DTexture8> rgba;
    hr = device->CreateTexture(desc.Width, desc.Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, rgba.Out());
    if (FAILED(hr)) return {"cannot create the conversion surface", hr};
    ComRef<IDirect3DSurface8> target;
    hr = rgba->GetSurfaceLevel(0, target.Out());
    const PALETTEENTRY* palette = loaded.hasPalette ? loaded.palette : nullptr;
    if (SUCCEEDED(hr)) hr = LoadSurfaceFromSurface(target.get(), nullptr, nullptr, source.get(), palette, nullptr, FILTER_NONE, 0);
    if (FAILED(hr)) return {"cannot convert the level to RGBA", hr};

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
    const std::string error = WritePngFile(output, pixels.data(), desc.Width * 4, desc.Width, desc.Height);
    if (!error.empty()) return {error, E_FAIL};
    return {};
}

Outcome WriteDdsFile(IDirect3DTexture8* texture, const std::string& output, DdsHeaderKind header) {
    D3DSURFACE_DESC top;
    texture->GetLevelDesc(0, &top);
    if (!DdsCanHold(top.Format, DDS_HEADER_CLASSIC)) {
        return {"DDS cannot hold " + FormatName(top.Format) + " textures here", E_FAIL};
    }
    if (!DdsCanHold(top.Format, header)) {
        return {"a DX10 header cannot name " + FormatName(top.Format) + " (try --dds-header classic)", E_FAIL};
    }
    const uint32_t levels = texture->GetLevelCount();
    std::vector<ComRef<IDirect3DSurface8>> surfaces(levels);
    std::vector<DdsLevel> locked;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < levels && SUCCEEDED(hr); ++i) {
        hr = texture->GetSurfaceLevel(i, surfaces[i].Out());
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
    if (SUCCEEDED(hr)) WriteDds(top.Format, locked, &file, header);
    for (size_t i = 0; i < locked.size(); ++i) surfaces[i]->UnlockRect();
    if (FAILED(hr)) return {"cannot read the texture's levels", hr};

    FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) return {"cannot create " + output, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)};
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(output.c_str());
        return {"cannot write " + output, E_FAIL};
    }
    return {};
}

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

HRESULT LoadTexture(IDirect3DDevice8* device, const std::string& file, const Options& o, LoadedTexture* loaded) {
    // A palette output keeps palette formats palettised; ask for it only when one is wanted,
    // so that palette images otherwise load as colour textures, as they do by default.
    loaded->hasPalette = o.format == D3DFMT_P8 || o.format == D3DFMT_A8P8;
    const uint32_t levels = o.levels == 0 ? DEFAULT_VALUE : o.levels;
    return LoadTextureFromFileEx(device, file.c_str(), o.width, o.height, levels, 0, D3DFORMAT(o.format), o.pool,
                                 o.filter, o.mipFilter, o.colorKey, &loaded->info,
                                 loaded->hasPalette ? loaded->palette : nullptr, loaded->texture.Out());
}

Outcome WriteTexture(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                     const Options& o) {
    if (EndsWith(output, ".png")) return WritePng(device, loaded, output, o);
    if (EndsWith(output, ".dds")) {
        return WriteDdsFile(loaded.texture.get(), output, o.ddsDx10 ? DDS_HEADER_DX10 : DDS_HEADER_CLASSIC);
    }
    return {"the output must end in .png or .dds", E_INVALIDARG};
}

}  // namespace texload::tool
