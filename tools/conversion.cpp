#include "conversion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dds_writer.h"
#include "default_pool.h"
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
    // A default-pool texture cannot be read back: convert writes a system-memory one.
    const bool readBack = o.pool == D3DPOOL_DEFAULT && o.command == "convert";
    const HRESULT hr = LoadTextureFromFileEx(device, file.c_str(), o.width, o.height, levels, 0, D3DFORMAT(o.format),
                                             readBack ? D3DPOOL_SYSTEMMEM : o.pool, o.filter, o.mipFilter, o.colorKey,
                                             &loaded->info, loaded->hasPalette ? loaded->palette : nullptr,
                                             loaded->texture.Out());
    return SUCCEEDED(hr) && readBack ? CopyToDefaultPool(device, loaded->texture.get()) : hr;
}

Outcome WriteTexture(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                     const Options& o) {
    if (EndsWith(output, ".png")) return WritePngLevel(device, loaded, output, o);
    if (EndsWith(output, ".dds")) return WriteDdsTexture(loaded.texture.get(), output, o);
    return {"the output must end in .png or .dds", E_INVALIDARG};
}

}  // namespace texload::tool
