/*
 * Gives tests a decoder for each sample kind, a walk over a decoded record, a load into a software
 * device and a capture of the process's output. TestDevice notes the device counters when it is
 * made and Books compares them with the current ones, so LoadInto drops its texture before it
 * returns. CapturedOutput swaps the standard descriptors in its constructor, and Finish puts them
 * back once, either when called or from the destructor.
 */
#include "reliability_fixtures.h"

#include <unistd.h>

#include <cstring>

#include <texload/types.h>
#include <texload/d3d8types.h>
#include <texload/software_device.h>
#include "support/decoded_record_check.h"
#include <texload/texload.h>

namespace texload::test {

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
    // An empty vector may hand over a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) std::memcpy(data_.get(), data, size);
}

std::string CheckDecodedImage(const DecodedImage& image, const uint8_t* file, size_t size) {
    for (const DecodedImage* face = &image; face; face = face->nextFace) {
        for (const DecodedImage* level = face; level; level = level->nextMip) {
            const std::string fault = CheckDecodedRecord(*level, file, size);
            if (!fault.empty()) return fault;
            // The outer loop follows nextFace from the first level of a face, so a face hung on a
            // smaller level would never be visited.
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
    // Starts null, so a non-null pointer after the call shows that the load wrote it.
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
    // Text still buffered from before the capture would otherwise be flushed into the sink later.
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
    // Finish sets savedOut_ to -1, so a second call, such as the destructor's, returns empty text
    // and restores nothing.
    if (savedOut_ < 0) return text;
    // Must come before the descriptors are restored, or captured text still in the buffers would
    // go to the real streams.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
    if (sink_) {
        // The duplicated descriptors share the sink's file offset, which the captured writes have
        // moved forward, so reading has to start again from the front.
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
