// Builders of small BMP/DIB, TGA and PPM files, byte by byte, for decoder tests. They write
// exactly what they are told (header fields may be set to hostile values); the helpers beside
// them pack pixels into each format's own row layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texload::test {

using Bytes = std::vector<uint8_t>;

void PutLE16(Bytes& out, uint16_t v);
void PutLE32(Bytes& out, uint32_t v);

// A BITMAPINFOHEADER of any size (40, 52, 56, 108, 124...) with its colour table and pixels.
struct DibFields {
    uint32_t headerSize = 40;  // the size field; the header takes max(40, headerSize) bytes
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;  // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS
    uint32_t colorsUsed = 0;
    // Red, green, blue and alpha masks at header bytes 40 to 55, as far as the header reaches.
    uint32_t masks[4] = {0, 0, 0, 0};
    // 0xAARRGGBB, written as blue, green, red and AA in the reserved byte.
    std::vector<uint32_t> colorTable;
    Bytes pixels;  // everything after the colour table, as stored
};

Bytes WriteDib(const DibFields& dib);
// The DIB behind a 14-byte file header whose size field is the true size, or fileSizeField
// when that is nonzero.
Bytes WriteBmp(const DibFields& dib, uint32_t fileSizeField = 0);

// Packs one value per pixel (palette indexes, or pixel words of 16, 24 or 32 bits), top row
// first, into DIB rows of bitCount bits padded to 4 bytes, in the order the file stores them:
// bottom row first unless topDown.
Bytes PackDibRows(const std::vector<uint32_t>& values, uint32_t width, uint32_t height, uint16_t bitCount,
                  bool topDown);

// An 18-byte TGA header, the ID field, the colour map bytes and the pixel bytes, as given.
struct TgaFields {
    Bytes id;
    uint8_t colorMapType = 0;
    uint8_t imageType = 2;
    uint16_t firstEntry = 0;
    uint16_t mapLength = 0;
    uint8_t entrySize = 0;
    Bytes colorMap;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
    Bytes pixels;  // uncompressed pixels, or run-length packets
};

Bytes WriteTga(const TgaFields& tga);
// Run-length codes pixels of pixelBytes bytes each, in file order: repeats become run packets,
// the rest raw packets, at most 128 pixels a packet. Packets run across row ends.
Bytes EncodeTgaRle(const Bytes& pixels, uint32_t pixelBytes);

// "P3", then width, height, maximum value and every sample, each number followed by separator.
std::string WritePpmText(uint32_t width, uint32_t height, uint32_t maxValue, const std::vector<uint32_t>& samples,
                         const std::string& separator = " ");
// "P6\n<width> <height>\n<maximum value>", then afterMax, then the sample bytes.
Bytes WritePpmRaw(uint32_t width, uint32_t height, uint32_t maxValue, const Bytes& samples,
                  const std::string& afterMax = "\n");

}  // namespace texload::test
