// Small valid files of every format and layout the decoders take, for the reliability sweeps
// (truncation, corruption, allocation failure) and as the fuzzers' seed corpora. Each sample
// says which decoder accepts it and where its header ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_writers.h"

namespace texload::test {

enum class SampleKind { Bmp, Dib, Png, Jpeg, Tga, Ppm, Dds };

struct ReliabilitySample {
    std::string name;
    SampleKind kind;
    Bytes bytes;
    // Bytes before the pixel data (the headers, tables and palette the decoder reads first).
    size_t headerBytes;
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
