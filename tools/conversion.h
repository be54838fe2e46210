// Loading one file the way the options say and writing the texture as PNG or DDS: the work
// that `info`, `convert FILE -o OUT` and each file of a batch share. Nothing here prints.
#pragma once

#include <string>
#include <vector>

#include <texload/com_ref.h>
#include <texload/report.h>
#include <texload/software_device.h>
#include "tool_options.h"

namespace texload::tool {

// A failure: a plain message and the HRESULT behind it. An empty message is success.
struct Outcome {
    std::string message;
    HRESULT hr = S_OK;
    bool readFailed = false;  // the input, not the output, failed
    bool Failed() const { return !message.empty(); }
};

// The device the options describe: the formats it accepts, its caps and limits.
SoftwareDeviceProfile ToolProfile(const Options& o);

// An input: a named file, or standard input ("-") read whole into memory once.
struct Input {
    std::string name;
    bool inMemory = false;
    std::vector<uint8_t> bytes;
};
// Prepares name as an input; for "-" reads standard input. S_OK or the system error.
HRESULT OpenInput(const std::string& name, Input* input);

// What a file is loaded as: a plain texture, a cube texture (a cube map DDS) or a volume
// texture (a volume DDS).
enum class TextureKind { PLAIN, CUBE, VOLUME };

// A texture loaded as the options say, with the file's own description and what the library
// said about the load. Exactly one of texture, cube and volume is set, as kind says.
struct LoadedTexture {
    TextureKind kind = TextureKind::PLAIN;
    ComRef<IDirect3DTexture8> texture;
    ComRef<IDirect3DCubeTexture8> cube;
    ComRef<IDirect3DVolumeTexture8> volume;
    ImageInfo info{};
    PALETTEENTRY palette[256];
    bool hasPalette = false;  // palette holds the texture's palette (palette formats only)
    LoadReport report;
};

// The top level of a loaded texture: size, depth (1 unless volume), faces (6 for a cube),
// levels and format.
struct TextureShape {
    uint32_t width = 0, height = 0, depth = 1, faces = 1, levels = 0, format = 0;
};
TextureShape ShapeOf(const LoadedTexture& loaded);

// Whether --level, --face and --slice name a plane of the loaded texture: an empty string, or
// why not.
std::string CheckPlane(const LoadedTexture& loaded, const Options& o);

// The plane --level, --face and --slice name, as a surface: a level of a plain texture or a
// face of a cube, or a slice of a volume copied into a system-memory surface of its format.
Outcome PlaneSurface(IDirect3DDevice8* device, const LoadedTexture& loaded, const Options& o,
                     ComRef<IDirect3DSurface8>* surface);

// Loads the input onto device into *loaded (a cube map as a cube texture, a volume as a
// volume texture, anything else as a plain texture); the library's result, with loaded->report saying
// why it failed and what it changed.
HRESULT LoadTexture(IDirect3DDevice8* device, const Input& input, const Options& o, LoadedTexture* loaded);
HRESULT LoadTexture(IDirect3DDevice8* device, const std::string& file, const Options& o, LoadedTexture* loaded);
// The reason a LoadTexture failed, for a failure line.
std::string LoadFailureReason(const LoadedTexture& loaded, HRESULT hr);

// The header probe of the input.
HRESULT ProbeInput(const Input& input, ImageProbe* probe, LoadReport* report);
// The input's pixels in plain memory, converted to format (D3DFMT_UNKNOWN: as decoded).
HRESULT DecodeInput(const Input& input, uint32_t format, PlainImage* image, LoadReport* report, const Options& o);
// The library's options the tool's options ask for (no report).
LoadOptions LibraryOptions(const Options& o);

// Writes the loaded texture to output: *.png one level (--level) in its 8-bit layout, *.dds
// every level in the texture's own format; any other name is a failure. "-" writes to standard
// output in the kind o.to names.
Outcome WriteTexture(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                     const Options& o);
// convert without a device: the PNG output of level o.level taken straight from the file's
// pixels. *used is false (and nothing is written) when the options or the file need the
// device's path: any texture or device option, a level the file lacks, a size the device
// would change.
Outcome WritePngWithoutDevice(const Input& input, const std::string& output, const Options& o, bool* used,
                              LoadReport* report);
// True when output names a PNG (by extension, or "-" with --to png).
bool OutputIsPng(const std::string& output, const Options& o);
bool OutputIsDds(const std::string& output, const Options& o);

}  // namespace texload::tool
