// texload: see what an image file decodes to and what texture a device would make of it,
// and convert files between formats and sizes, writing PNG or DDS.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "conversion.h"
#include "format_names.h"
#include <texload/software_device.h>
#include <texload/texload.h>
#include "tool_options.h"

namespace texload::tool {
namespace {

const char USAGE[] = R"(usage:
  texload info FILE [--json] [options]
      Prints what FILE decodes to (file.width, file.height, file.depth, file.levels,
      file.format) and the texture the options give (texture.width, texture.height,
      texture.levels, texture.format), one "key: value" per line; with --json the same
      facts as one JSON object {"file": {...}, "texture": {...}}.
  texload convert FILE -o OUT [options]
      OUT ending in .png: one level (--level N, default 0) as 8-bit grey, grey+alpha,
      RGB or RGBA, whichever holds the level's format.
      OUT ending in .dds: every level in the texture's own format.
      --dds-header dx10|classic  the DDS header (default classic); dx10 adds the extended
                      header with the DXGI format, for the formats DXGI names
  texload convert INPUT... --out-dir DIR [--to png|dds] [-j N] [options]
      Converts many files at once: each INPUT is a file, or a folder whose image files
      (.bmp .dib .png .jpg .jpeg .tga .ppm .dds, in its subfolders too) are all taken.
      DIR/NAME.png or DIR/NAME.dds is written for each, keeping a folder's subfolders.
      --to png|dds    what to write (default png)
      -j N, --jobs N  files converted at once, each on its own thread and device
                      (default: one per CPU the process may run on)
      -y, --overwrite replace existing outputs (kept otherwise; -o OUT always replaces)
      A file that fails is reported with its name and HRESULT and the others go on; the
      exit status is 1 when any failed. On a terminal a progress line shows done/total
      and files per second.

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
  --level N           the level convert writes to PNG
  --device-formats F1,F2,...
                      formats the device accepts; default every table format
  --caps pow2,square,nomip
                      device restrictions: power-of-two sizes, square textures, no mipmaps
  --max-size N        largest texture width and height (default 16384)
  --max-aspect N      largest aspect ratio (default none)
  --help              this text

  SPEC is none|point|linear|triangle|box|default, optionally followed by +mirror-u,
  +mirror-v, +mirror-w, +mirror, +dither; or a number such as 0x80004.

examples:
  texload info photo.jpg --device-formats X8R8G8B8,R5G6B5
  texload convert photo.jpg -o photo.dds --format DXT1 --levels 0
  texload convert textures/ extra.tga --out-dir out --to dds --format DXT5 -j 8

On failure the exit status is 1 and one line on stderr gives the reason and the HRESULT
(a batch prints one such line per failed file and a count at the end).
)";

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
    bool toGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            o->inputs.push_back(arg);
            continue;
        }
        if (arg == "-y" || arg == "--overwrite") {
            o->overwrite = true;
            continue;
        }
        if (arg == "--json") {
            if (o->command != "info") return "--json goes with info";
            o->json = true;
            continue;
        }
        if (i + 1 >= argc) return "option " + arg + " needs a value";
        const std::string value = argv[++i];
        bool ok = true;
        if (arg == "-o") {
            o->output = value;
        } else if (arg == "--out-dir") {
            o->outDir = value;
            ok = !value.empty();
        } else if (arg == "--to") {
            o->to = value;
            ok = value == "png" || value == "dds";
            toGiven = true;
        } else if (arg == "--dds-header") {
            ok = value == "dx10" || value == "classic";
            o->ddsDx10 = value == "dx10";
        } else if (arg == "-j" || arg == "--jobs") {
            ok = ParseNumber(value, &o->jobs) && o->jobs > 0;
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
    if (o->inputs.empty()) return "no input file";
    const bool batch = !o->outDir.empty();
    if (o->command == "info" && (batch || !o->output.empty() || toGiven || o->jobs != 0)) {
        return "info takes no output options";
    }
    if (o->command == "convert") {
        if (batch && !o->output.empty()) return "-o and --out-dir cannot be used together";
        if (!batch && o->output.empty()) return "convert needs -o OUT, or --out-dir DIR for a batch";
        if (!batch && toGiven) return "--to goes with --out-dir (with -o the name of OUT decides)";
    }
    if (!batch && o->inputs.size() > 1) {
        return "more than one input file ('" + o->inputs[1] + "')" +
               (o->command == "convert" ? "; use --out-dir DIR to convert several" : "");
    }
    return {};
}

// Prints what the file is and what texture the options give, as "key: value" lines or JSON.
// Format names are identifiers or 0x numbers, so they need no escaping in JSON.
void PrintInfo(const LoadedTexture& loaded, bool json) {
    D3DSURFACE_DESC desc;
    loaded.texture->GetLevelDesc(0, &desc);
    const ImageInfo& info = loaded.info;
    const std::string fileFormat = FormatName(info.format), textureFormat = FormatName(desc.Format);
    const unsigned levels = loaded.texture->GetLevelCount();
    if (json) {
        std::printf("{\n  \"file\": {\"width\": %u, \"height\": %u, \"depth\": %u, \"levels\": %u, "
                    "\"format\": \"%s\"},\n",
                    info.width, info.height, info.depth, info.mipLevels, fileFormat.c_str());
        std::printf("  \"texture\": {\"width\": %u, \"height\": %u, \"levels\": %u, \"format\": \"%s\"}\n}\n",
                    desc.Width, desc.Height, levels, textureFormat.c_str());
        return;
    }
    std::printf("file.width: %u\nfile.height: %u\nfile.depth: %u\nfile.levels: %u\nfile.format: %s\n", info.width,
                info.height, info.depth, info.mipLevels, fileFormat.c_str());
    std::printf("texture.width: %u\ntexture.height: %u\ntexture.levels: %u\ntexture.format: %s\n", desc.Width,
                desc.Height, levels, textureFormat.c_str());
}

// info FILE, or convert FILE -o OUT.
int RunOne(const Options& o) {
    ComRef<IDirect3DDevice8> device;
    HRESULT hr = CreateSoftwareDevice(ToolProfile(o), 1, 1, device.Out());
    if (FAILED(hr)) return Fail("cannot create the device", hr);
    const std::string& input = o.inputs[0];
    LoadedTexture loaded;
    hr = LoadTexture(device.get(), input, o, &loaded);
    if (FAILED(hr)) return Fail("cannot load " + input, hr);
    if (o.command == "info") {
        PrintInfo(loaded, o.json);
        return 0;
    }
    const Outcome outcome = WriteTexture(device.get(), loaded, o.output, o);
    return outcome.Failed() ? Fail(outcome.message, outcome.hr) : 0;
}

int Run(const Options& o) {
    if (o.outDir.empty()) return RunOne(o);
    std::vector<BatchJob> jobs;
    const std::string error = PlanBatch(o, &jobs);
    if (!error.empty()) return Fail(error, E_INVALIDARG);
    return RunBatch(o, jobs);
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
