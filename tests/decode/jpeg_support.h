// JPEG files for the decoder tests, encoded by libjpeg itself, and libjpeg's own decode of a
// file with default settings as the reference the decoder must match.
#pragma once

#include <cstdint>

#include "support/image_writers.h"

namespace texload::test {

enum class JpegKind { Grey, YCbCr, Rgb, Cmyk, Ycck };

struct JpegOptions {
    uint32_t width = 8;
    uint32_t height = 8;
    JpegKind kind = JpegKind::YCbCr;
    bool progressive = false;
    int quality = 90;
    int scans = 0;  // > 0: a progressive script of exactly this many scans (colour kinds only)
    size_t commentBytes = 0;  // > 0: a COM marker of this many bytes, which decoders skip
};

// Encodes a deterministic picture; empty on any libjpeg error.
Bytes EncodeJpeg(const JpegOptions& options);

struct JpegReference {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    long warnings = 0;
    Bytes samples;  // rows of width x components samples
};

// libjpeg's decode with every parameter at its default; false on error.
bool DecodeJpegReference(const Bytes& file, JpegReference* out);

// The file's header tables up to its first frame marker, then EOI: a stream with no image.
Bytes JpegTablesOnly(const Bytes& file);

}  // namespace texload::test
