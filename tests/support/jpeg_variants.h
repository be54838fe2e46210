// JPEG files in the layouts a decoder meets, encoded by libjpeg: grey or colour (YCbCr or RGB
// stored as is), chroma sampling, progressive scans, restart markers, and a damaged copy that
// libjpeg decodes through with a warning.
#pragma once

#include <cstdint>
#include <string>

#include "support/image_writers.h"

namespace texload::test {

struct JpegVariant {
    std::string name;
    uint32_t width = 16;
    uint32_t height = 16;
    int components = 3;  // 1 grey, 3 colour
    bool rgb = false;    // colour stored as red, green, blue (no YCbCr transform)
    int hSampling = 2;   // luma sampling factors: 1x1 is 4:4:4, 2x1 4:2:2, 2x2 4:2:0
    int vSampling = 2;
    bool progressive = false;
    unsigned restartRows = 0;  // > 0: a restart marker every this many MCU rows
    bool damaged = false;      // scan bytes removed before EOI: decodes with a warning
};

// The variant's file; empty on a libjpeg error.
Bytes EncodeJpegVariant(const JpegVariant& variant);

}  // namespace texload::test
