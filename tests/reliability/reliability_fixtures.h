// What the reliability sweeps share: exact-size copies of file images, the decoder of each
// sample kind, a check of a decoded record that reads every byte it describes, whole loads into
// the software device with the device's own books checked, and a capture of everything the
// process writes to stdout and stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include <texload/d3d8.h>
#include "decode/decoded_image.h"
#include "support/reliability_samples.h"

namespace texload::test {

// Test names and messages show a sample by its name.
inline void PrintTo(const ReliabilitySample& sample, std::ostream* out) { *out << sample.name; }

using DecoderFn = HRESULT (*)(DecodedImage&, const void*, uint32_t) noexcept;

DecoderFn DecoderFor(SampleKind kind);
// The failure codes a decoder may return (E_NOTIMPL only from the DIB decoders).
bool IsDecoderFailure(SampleKind kind, HRESULT hr);

// A heap block of exactly the given size, so that AddressSanitizer traps a read one byte past
// its end.
class ExactFile {
public:
    ExactFile(const uint8_t* data, size_t size);
    explicit ExactFile(const Bytes& bytes) : ExactFile(bytes.data(), bytes.size()) {}
    const uint8_t* data() const { return data_.get(); }
    uint32_t size() const { return uint32_t(size_); }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_;
};

// Empty when the record (head, mip chain, cube faces) keeps the decoders' promises: (0, 0, w, h)
// rectangles, a pitch that holds a row, rows left in the file image lying inside it, a palette
// exactly for P8. Every byte of every row and palette is read on the way.
std::string CheckDecodedImage(const DecodedImage& image, const uint8_t* file, size_t size);

// How a whole load is asked for.
struct LoadParameters {
    const char* name;
    D3DPOOL pool;
    DWORD filter;
    DWORD mipFilter;
    D3DCOLOR colorKey;
    bool paletteOut;
};
extern const LoadParameters DEFAULT_LOAD;

// A software device of the default profile, and the device's object count with it alive.
class TestDevice {
public:
    TestDevice();
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;
    IDirect3DDevice8* get() const { return device_; }
    // Empty when no device object beyond the device itself is alive, no lock is held and no
    // write reached a surface's row padding since the device was made.
    std::string Books() const;

private:
    IDirect3DDevice8* device_ = nullptr;
    long objects_ = 0;  // alive once the device is made
    long padding_ = 0;
};

// LoadTextureFromMemoryEx of the file into the device; a texture it returns is released at once.
// *textureWritten tells whether the texture argument was written.
HRESULT LoadInto(const TestDevice& device, const uint8_t* data, uint32_t size, const LoadParameters& parameters,
                 bool* textureWritten);

// Redirects the process's stdout and stderr (the file descriptors, so that writes from libpng,
// libjpeg or the C runtime are caught too) into a temporary file until Finish.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Restores both streams and returns what was written meanwhile.
    std::string Finish();

private:
    int savedOut_ = -1;
    int savedErr_ = -1;
    std::FILE* sink_ = nullptr;
};

}  // namespace texload::test
