#include "reliability_fixtures.h"

#include <unistd.h>

#include <cstring>

#include "core/constants.h"
#include "d3d8types.h"
#include "software_device.h"
#include "texload/texload.h"

namespace texload::test {
namespace {

volatile uint32_t sink;  // keeps the reads of the checks from being optimised away

bool IsBlockFormat(uint32_t format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Bytes per pixel of the formats the decoders produce (per 4x4 block for DXT); 0 for any other.
uint32_t UnitBytes(uint32_t format) {
    switch (format) {
        case D3DFMT_P8:
        case D3DFMT_L8: return 1;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8L8: return 2;
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8R8G8B8: return 4;
        case D3DFMT_DXT1: return 8;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 16;
        default: return 0;
    }
}

std::string CheckRecord(const DecodedImage& image, const uint8_t* file, size_t size) {
    const uint32_t unit = UnitBytes(image.format);
    if (unit == 0) return "format " + std::to_string(image.format) + " is not one a decoder produces";
    if (image.rect.left != 0 || image.rect.top != 0 || image.rect.right <= 0 || image.rect.bottom <= 0)
        return "rectangle is not (0, 0, width, height)";
    if (!image.bits) return "no pixels";
    const bool blocks = IsBlockFormat(image.format);
    const uint64_t columns = blocks ? (uint64_t(image.rect.right) + 3) / 4 : uint64_t(image.rect.right);
    const uint64_t rows = blocks ? (uint64_t(image.rect.bottom) + 3) / 4 : uint64_t(image.rect.bottom);
    const uint64_t rowBytes = columns * unit;
    if (image.rowPitch < rowBytes) return "row pitch shorter than a row";
    if (!image.ownsBits) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(file);
        const uintptr_t at = reinterpret_cast<uintptr_t>(image.bits);
        if (at < start || at - start > size) return "rows in neither the record nor the file image";
        if ((rows - 1) * image.rowPitch + rowBytes > size - (at - start)) return "rows run past the file image";
    }
    if ((image.format == D3DFMT_P8) != (image.palette != nullptr)) return "palette not exactly for P8";
    uint32_t sum = 0;
    for (uint64_t y = 0; y < rows; ++y)
        for (uint64_t x = 0; x < rowBytes; ++x) sum += image.bits[y * image.rowPitch + x];
    if (image.palette)
        for (int i = 0; i < 256; ++i) sum += image.palette[i].peBlue + image.palette[i].peFlags;
    sink = sum;
    return "";
}

}  // namespace

DecoderFn DecoderFor(SampleKind kind) {
    switch (kind) {
        case SampleKind::Bmp: return DecodeBmp;
        case SampleKind::Dib: return DecodeDib;
        case SampleKind::Png: return DecodePng;
        case SampleKind::Jpeg: return DecodeJpeg;
        case SampleKind::Tga: return DecodeTga;
        case SampleKind::Ppm: return DecodePpm;
        case SampleKind::Dds: return DecodeDds;
    }
    return nullptr;
}

bool IsDecoderFailure(SampleKind kind, HRESULT hr) {
    const bool dib = kind == SampleKind::Bmp || kind == SampleKind::Dib;
    return hr == E_FAIL || hr == E_OUTOFMEMORY || (dib && hr == E_NOTIMPL);
}

ExactFile::ExactFile(const uint8_t* data, size_t size) : data_(new uint8_t[size]), size_(size) {
    if (size) std::memcpy(data_.get(), data, size);
}

std::string CheckDecodedImage(const DecodedImage& image, const uint8_t* file, size_t size) {
    for (const DecodedImage* face = &image; face; face = face->nextFace) {
        for (const DecodedImage* level = face; level; level = level->nextMip) {
            const std::string fault = CheckRecord(*level, file, size);
            if (!fault.empty()) return fault;
            if (level != face && level->nextFace) return "a mip level with a cube face";
        }
    }
    return "";
}

const LoadParameters DEFAULT_LOAD = {"defaults", D3DPOOL_MANAGED, DEFAULT_VALUE, DEFAULT_VALUE, 0, false};

TestDevice::TestDevice() {
    padding_ = SoftwareDevicePaddingWrites();
    if (FAILED(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), 8, 8, &device_))) device_ = nullptr;
    objects_ = SoftwareDeviceLiveObjects();  // the device and its Direct3D object
}

TestDevice::~TestDevice() {
    if (device_) device_->Release();
}

std::string TestDevice::Books() const {
    std::string fault;
    if (SoftwareDeviceLiveObjects() != objects_) fault += "a device object is left alive; ";
    if (SoftwareDeviceHeldLocks() != 0) fault += "a surface is still locked; ";
    if (SoftwareDevicePaddingWrites() != padding_) fault += "a write reached a surface's row padding; ";
    return fault;
}

HRESULT LoadInto(const TestDevice& device, const uint8_t* data, uint32_t size, const LoadParameters& p,
                 bool* textureWritten) {
    IDirect3DTexture8* texture = nullptr;
    PALETTEENTRY palette[256];
    ImageInfo info;
    const HRESULT hr = LoadTextureFromMemoryEx(device.get(), data, size, 0, 0, 0, 0, D3DFMT_UNKNOWN, p.pool,
                                               p.filter, p.mipFilter, p.colorKey, &info,
                                               p.paletteOut ? palette : nullptr, &texture);
    *textureWritten = texture != nullptr;
    if (texture) texture->Release();
    return hr;
}

CapturedOutput::CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    sink_ = std::tmpfile();
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    if (sink_) {
        dup2(fileno(sink_), STDOUT_FILENO);
        dup2(fileno(sink_), STDERR_FILENO);
    }
}

CapturedOutput::~CapturedOutput() { Finish(); }

std::string CapturedOutput::Finish() {
    std::string text;
    if (savedOut_ < 0) return text;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
    if (sink_) {
        std::rewind(sink_);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0) text.append(buffer, n);
        std::fclose(sink_);
        sink_ = nullptr;
    }
    return text;
}

}  // namespace texload::test
