// The test corpus: small valid files of every format and layout the decoders take, each with a
// name. The reliability sweeps (every prefix, every header byte flipped, every allocation
// failure), the detection tests and the fuzzers' seed corpora all run over it. Each sample says
// which decoder accepts it, what that decode gives and how much of the file it needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <texload/d3d8types.h>
#include "support/image_writers.h"

namespace texload::test {

enum class SampleKind { Bmp, Dib, Png, Jpeg, Tga, Ppm, Dds };

// What detection reports for a sample: the first record's format and size and the level count.
struct SampleShape {
    D3DFORMAT format;
    uint32_t width;
    uint32_t height;
    uint32_t levels;
};

struct ReliabilitySample {
    std::string name;
    SampleKind kind;
    Bytes bytes;
    // Bytes before the pixel data (the headers, tables and palette the decoder reads first).
    size_t headerBytes;
    SampleShape shape;
    // Every shorter prefix must fail in the sample's decoder: the headers for every kind, and
    // for PNG every chunk up to the image data's end.
    size_t neededBytes = 0;
};

std::vector<ReliabilitySample> ReliabilitySamples();

// The lower-case name of a kind, as the fuzz targets are named ("bmp", "png"...).
const char* SampleKindName(SampleKind kind);

struct SampleJpegOptions {
    uint32_t width = 16;
    uint32_t height = 16;
    int components = 3;  // 1 grey, 3 YCbCr
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartRows = 0;  // > 0: a restart marker every this many MCU rows
    bool flat = false;  // one grey level everywhere, with Huffman tables fitted to it
    size_t commentBytes = 0;  // > 0: a COM marker of this many bytes before the frame
};
// A JPEG of a deterministic picture through libjpeg's encoder; empty on error.
Bytes EncodeSampleJpeg(const SampleJpegOptions& options);

// A DDS file: the 128-byte header with the fields the decoder reads, then dataBytes of data.
struct SampleDdsFields {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mipCount = 0;
    uint32_t fourCC = 0;
    uint32_t flags = 0;  // pixel format flags: 0x40 RGB, 0x41 RGB with alpha
    uint32_t rgbBits = 0;
    uint32_t greenMask = 0;
    uint32_t alphaMask = 0;
    uint32_t caps2 = 0;
    uint32_t depth = 0;       // the depth field; with dxgiFormat, nonzero makes it a 3D texture
    uint32_t dxgiFormat = 0;  // nonzero: the "DX10" code and the 20-byte extended header
    size_t dataBytes = 0;
};
Bytes WriteSampleDds(const SampleDdsFields& fields);

// Where the entropy-coded data of a JPEG's first scan starts (after its SOS segment), or the
// file size when there is none.
size_t JpegScanDataOffset(const Bytes& file);
// Where the data of a PNG's first IDAT chunk starts, or the file size when there is none.
size_t PngImageDataOffset(const Bytes& file);

}  // namespace texload::test
