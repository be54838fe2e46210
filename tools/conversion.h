// Loading one file the way the options say and writing the texture as PNG or DDS: the work
// that `info`, `convert FILE -o OUT` and each file of a batch share. Nothing here prints.
#pragma once

#include <string>

#include <texload/com_ref.h>
#include <texload/software_device.h>
#include "tool_options.h"

namespace texload::tool {

// A failure: a plain message and the HRESULT behind it. An empty message is success.
struct Outcome {
    std::string message;
    HRESULT hr = S_OK;
    bool Failed() const { return !message.empty(); }
};

// The device the options describe: the formats it accepts, its caps and limits.
SoftwareDeviceProfile ToolProfile(const Options& o);

// A texture loaded as the options say, with the file's own description.
struct LoadedTexture {
    ComRef<IDirect3DTexture8> texture;
    ImageInfo info{};
    PALETTEENTRY palette[256];
    bool hasPalette = false;  // palette holds the texture's palette (palette formats only)
};

// Loads file onto device into *loaded; the library's result.
HRESULT LoadTexture(IDirect3DDevice8* device, const std::string& file, const Options& o, LoadedTexture* loaded);

// Writes the loaded texture to output: *.png one level (--level) in its 8-bit layout, *.dds
// every level in the texture's own format; any other name is a failure.
Outcome WriteTexture(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                     const Options& o);

}  // namespace texload::tool
