// texload: see what an image file decodes to and what texture a device would make of it,
// and convert files between formats and sizes, writing PNG or DDS.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dds_writer.h"
#include "format_names.h"
#include "pixel/format_table.h"
#include "png_output.h"
#include "software_device.h"
#include "texload/texload.h"

namespace texload::tool {
namespace {

const char USAGE[] = R"(usage:
  texload info FILE [options]
      Prints what FILE decodes to (file.width, file.height, file.depth, file.levels,
      file.format) and the texture the options give (texture.width, texture.height,
      texture.levels, texture.format), one "key: value" per line.
  texload convert FILE -o OUT [options]
      OUT ending in .png: one level (--level N, default 0) as 8-bit RGBA.
      OUT ending in .dds: every level in the texture's own format.

options:
  --format NAME       texture format: a format name without D3DFMT_ (A8R8G8B8, DXT5,
                      UNKNOWN ...); default UNKNOWN (derived from the file)
  --width N, --height N
                      texture size; default the file's
  --levels N          mip levels; 0 = full chain (default)
  --filter SPEC       filter for the levels the file provides
  --mip-filter SPEC   filter for the levels the library makes
  --color-key 0xAARRGGBB
                      colour that becomes transparent black; default none
  --pool managed|default|systemmem
  --level N           the level --convert writes to PNG
  --device-formats F1,F2,...
                      formats the device accepts; default every table format
  --caps pow2,square,nomip
                      device restrictions: power-of-two sizes, square textures, no mipmaps
  --max-size N        largest texture width and height (default 16384)
  --max-aspect N      largest aspect ratio (default none)
  --help              this text

  SPEC is none|point|linear|triangle|box|default, optionally followed by +mirror-u,
  +mirror-v, +mirror-w, +mirror, +dither; or a number such as 0x80004.

On failure the exit status is 1 and one line on stderr gives the reason and the HRESULT.
)";

struct Options {
    std::string command;
    std::string input;
    std::string output;
    uint32_t width = DEFAULT_VALUE;
    uint32_t height = DEFAULT_VALUE;
    uint32_t levels = 0;
    uint32_t format = D3DFMT_UNKNOWN;
    uint32_t filter = DEFAULT_VALUE;
    uint32_t mipFilter = DEFAULT_VALUE;
    uint32_t colorKey = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    uint32_t level = 0;
    std::vector<uint32_t> deviceFormats;  // empty: every table format
    bool pow2 = false, square = false, noMip = false;
    uint32_t maxSize = 16384;
    uint32_t maxAspect = 0;
};

// One failure line: the message and, when there is one, the HRESULT.
int Fail(const std::string& message, HRESULT hr = S_OK) {
    if (hr != S_OK) {
        std::fprintf(stderr, "texload: %s (HRESULT 0x%08X)\n", message.c_str(), uint32_t(hr));
    } else {
        std::fprintf(stderr, "texload: %s\n", message.c_str());
    }
    return 1;
}

bool ParseNumber(const std::string& text, uint32_t* value) {
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

bool ParseFilter(const std::string& spec, uint32_t* filter) {
    if (!spec.empty() && std::isdigit(static_cast<unsigned char>(spec[0]))) return ParseNumber(spec, filter);
    struct Named {
        const char* name;
        uint32_t value;
    };
    static const Named TYPES[] = {{"none", FILTER_NONE},         {"point", FILTER_POINT},
                                  {"linear", FILTER_LINEAR},     {"triangle", FILTER_TRIANGLE},
                                  {"box", FILTER_BOX},           {"default", DEFAULT_VALUE}};
    static const Named FLAGS[] = {{"mirror-u", FILTER_MIRROR_U}, {"mirror-v", FILTER_MIRROR_V},
                                  {"mirror-w", FILTER_MIRROR_W}, {"mirror", FILTER_MIRROR},
                                  {"dither", FILTER_DITHER}};
    size_t plus = spec.find('+');
    const std::string type = spec.substr(0, plus);
    bool found = false;
    for (const Named& t : TYPES) {
        if (type == t.name) {
            *filter = t.value;
            found = true;
        }
    }
    if (!found) return false;
    while (plus != std::string::npos) {
        size_t next = spec.find('+', plus + 1);
        const std::string flag = spec.substr(plus + 1, next == std::string::npos ? next : next - plus - 1);
        bool known = false;
        for (const Named& f : FLAGS) {
            if (flag == f.name) {
                if (*filter == DEFAULT_VALUE) return false;  // the default carries its own flags
                *filter |= f.value;
                known = true;
            }
        }
        if (!known) return false;
        plus = next;
    }
    return true;
}

bool ParseList(const std::string& text, std::vector<std::string>* items) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (item.empty()) return false;
        items->push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !items->empty();
}

// Parses argv into options; an empty string on success, else the message to print.
std::string ParseArguments(int argc, char** argv, Options* o) {
    if (argc < 2) return "no command (try texload --help)";
    o->command = argv[1];
    if (o->command != "info" && o->command != "convert") return "unknown command '" + o->command + "'";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            if (!o->input.empty()) return "more than one input file ('" + arg + "')";
            o->input = arg;
            continue;
        }
        if (i + 1 >= argc) return "option " + arg + " needs a value";
        const std::string value = argv[++i];
        bool ok = true;
        if (arg == "-o") {
            o->output = value;
        } else if (arg == "--format") {
            ok = ParseFormatName(value, &o->format);
        } else if (arg == "--width") {
            ok = ParseNumber(value, &o->width);
        } else if (arg == "--height") {
            ok = ParseNumber(value, &o->height);
        } else if (arg == "--levels") {
            ok = ParseNumber(value, &o->levels);
        } else if (arg == "--level") {
            ok = ParseNumber(value, &o->level);
        } else if (arg == "--filter") {
            ok = ParseFilter(value, &o->filter);
        } else if (arg == "--mip-filter") {
            ok = ParseFilter(value, &o->mipFilter);
        } else if (arg == "--color-key") {
            ok = ParseNumber(value, &o->colorKey);
        } else if (arg == "--pool") {
            if (value == "managed") o->pool = D3DPOOL_MANAGED;
            else if (value == "default") o->pool = D3DPOOL_DEFAULT;
            else if (value == "systemmem") o->pool = D3DPOOL_SYSTEMMEM;
            else ok = false;
        } else if (arg == "--device-formats") {
            std::vector<std::string> names;
            ok = ParseList(value, &names);
            for (const std::string& name : names) {
                uint32_t f = 0;
                if (!ParseFormatName(name, &f) || f == D3DFMT_UNKNOWN) return "unknown format '" + name + "'";
                o->deviceFormats.push_back(f);
            }
        } else if (arg == "--caps") {
            std::vector<std::string> caps;
            ok = ParseList(value, &caps);
            for (const std::string& cap : caps) {
                if (cap == "pow2") o->pow2 = true;
                else if (cap == "square") o->square = true;
                else if (cap == "nomip") o->noMip = true;
                else return "unknown capability '" + cap + "'";
            }
        } else if (arg == "--max-size") {
            ok = ParseNumber(value, &o->maxSize) && o->maxSize > 0;
        } else if (arg == "--max-aspect") {
            ok = ParseNumber(value, &o->maxAspect);
        } else {
            return "unknown option " + arg;
        }
        if (!ok) return "bad value '" + value + "' for " + arg;
    }
    if (o->input.empty()) return "no input file";
    if (o->command == "convert" && o->output.empty()) return "convert needs -o OUT";
    return {};
}

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    }
    return true;
}

SoftwareDeviceProfile ToolProfile(const Options& o) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.textureFormatCount = 0;
    if (o.deviceFormats.empty()) {
        for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) profile.Accept(D3DFORMAT(FormatTable()[i].format));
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

// Holds one COM reference and releases it at the end of the scope.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// Converts level `level` of the texture into 8-bit RGBA with the library and writes it.
int WritePng(IDirect3DDevice8* device, IDirect3DTexture8* texture, const PALETTEENTRY* palette,
             const Options& o) {
    if (o.level >= texture->GetLevelCount()) {
        return Fail("level " + std::to_string(o.level) + " does not exist: the texture has " +
                    std::to_string(texture->GetLevelCount()) + " levels", D3DERR_INVALIDCALL);
    }
    Ref<IDirect3DSurface8> source;
    HRESULT hr = texture->GetSurfaceLevel(o.level, &source);
    if (FAILED(hr)) return Fail("cannot read the level", hr);
    D3DSURFACE_DESC desc;
    source->GetDesc(&desc);

    Ref<IDirect3DTexture8> rgba;
    hr = device->CreateTexture(desc.Width, desc.Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &rgba);
    if (FAILED(hr)) return Fail("cannot create the conversion surface", hr);
    Ref<IDirect3DSurface8> target;
    hr = rgba->GetSurfaceLevel(0, &target);
    if (SUCCEEDED(hr)) hr = LoadSurfaceFromSurface(target.p, nullptr, nullptr, source.p, palette, nullptr, FILTER_NONE, 0);
    if (FAILED(hr)) return Fail("cannot convert the level to RGBA", hr);

    D3DLOCKED_RECT locked;
    hr = target->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) return Fail("cannot lock the converted level", hr);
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
    const std::string error = WritePngFile(o.output, pixels.data(), desc.Width * 4, desc.Width, desc.Height);
    return error.empty() ? 0 : Fail(error, E_FAIL);
}

int WriteDdsFile(IDirect3DTexture8* texture, const Options& o) {
    D3DSURFACE_DESC top;
    texture->GetLevelDesc(0, &top);
    if (DdsRowBytes(top.Format, 1) == 0) {
        return Fail("DDS cannot hold " + FormatName(top.Format) + " textures here", E_FAIL);
    }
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
    if (FAILED(hr)) return Fail("cannot read the texture's levels", hr);

    FILE* out = std::fopen(o.output.c_str(), "wb");
    if (!out) return Fail("cannot create " + o.output, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(o.output.c_str());
        return Fail("cannot write " + o.output, E_FAIL);
    }
    return 0;
}

int Run(const Options& o) {
    const SoftwareDeviceProfile profile = ToolProfile(o);
    Ref<IDirect3DDevice8> device;
    HRESULT hr = CreateSoftwareDevice(profile, 1, 1, &device);
    if (FAILED(hr)) return Fail("cannot create the device", hr);

    // A palette output keeps palette formats palettised; ask for it only when one is wanted,
    // so that palette images otherwise load as colour textures, as they do by default.
    const bool wantsPalette = FindFormatInfo(o.format).formatClass == FORMAT_CLASS_PALETTE && o.format != 0;
    PALETTEENTRY palette[256];
    ImageInfo info{};
    Ref<IDirect3DTexture8> texture;
    const uint32_t levels = o.levels == 0 ? DEFAULT_VALUE : o.levels;
    hr = LoadTextureFromFileEx(device.p, o.input.c_str(), o.width, o.height, levels, 0, D3DFORMAT(o.format),
                               o.pool, o.filter, o.mipFilter, o.colorKey, &info, wantsPalette ? palette : nullptr,
                               &texture);
    if (FAILED(hr)) return Fail("cannot load " + o.input, hr);

    if (o.command == "info") {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        std::printf("file.width: %u\nfile.height: %u\nfile.depth: %u\nfile.levels: %u\nfile.format: %s\n",
                    info.width, info.height, info.depth, info.mipLevels, FormatName(info.format).c_str());
        std::printf("texture.width: %u\ntexture.height: %u\ntexture.levels: %u\ntexture.format: %s\n", desc.Width,
                    desc.Height, texture->GetLevelCount(), FormatName(desc.Format).c_str());
        return 0;
    }
    if (EndsWith(o.output, ".png")) return WritePng(device.p, texture.p, wantsPalette ? palette : nullptr, o);
    if (EndsWith(o.output, ".dds")) return WriteDdsFile(texture.p, o);
    return Fail("the output must end in .png or .dds", E_INVALIDARG);
}

}  // namespace
}  // namespace texload::tool

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(texload::tool::USAGE, stdout);
            return 0;
        }
    }
    texload::tool::Options options;
    const std::string error = texload::tool::ParseArguments(argc, argv, &options);
    if (!error.empty()) return texload::tool::Fail(error, E_INVALIDARG);
    return texload::tool::Run(options);
}
