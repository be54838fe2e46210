/*
 * Serialises field structs into byte vectors by appending in file order, so the order of
 * statements in each writer is the file layout. Pixel bytes are made first, by PackDibRows for
 * DIBs or EncodeTgaRle for compressed TGAs, then stored in the field struct and copied through by
 * the writer; WriteBmp wraps the output of WriteDib. The writers do not compare the pixel bytes
 * with the declared width, height or depth, so a mismatched pair goes into the file as given.
 */
#include "support/image_writers.h"

#include <algorithm>

namespace texload::test {

void PutLE16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutLE32(Bytes& out, uint32_t v) {
    PutLE16(out, uint16_t(v));
    PutLE16(out, uint16_t(v >> 16));
}

Bytes WriteDib(const DibFields& dib) {
    Bytes out;
    PutLE32(out, dib.headerSize);
    PutLE32(out, uint32_t(dib.width));
    PutLE32(out, uint32_t(dib.height));
    PutLE16(out, dib.planes);
    PutLE16(out, dib.bitCount);
    PutLE32(out, dib.compression);
    PutLE32(out, 0);  // image size
    PutLE32(out, 2835);  // resolutions: 72 dpi
    PutLE32(out, 2835);
    PutLE32(out, dib.colorsUsed);
    PutLE32(out, 0);  // colours important
    // The size field keeps the caller's value, but the bytes laid down never drop below the 40
    // already written: a headerSize of 12 still yields 40 bytes, and the resize below can never
    // cut a field off.
    const size_t headerBytes = std::max<uint32_t>(dib.headerSize, 40);
    for (uint32_t mask : dib.masks) {
        // A mask is written only if all four of its bytes fit: a 40-byte header takes none, 52
        // takes three, 56 or more takes all four.
        if (out.size() + 4 > headerBytes) break;
        PutLE32(out, mask);
    }
    // Zero-fills the rest of a longer header, so that the colour table starts at headerBytes. With
    // 108, 56 bytes are written and 52 are padding.
    out.resize(headerBytes, 0);
    for (uint32_t c : dib.colorTable) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 24));
    }
    out.insert(out.end(), dib.pixels.begin(), dib.pixels.end());
    return out;
}

Bytes WriteBmp(const DibFields& dib, uint32_t fileSizeField) {
    const Bytes body = WriteDib(dib);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    PutLE32(out, fileSizeField ? fileSizeField : uint32_t(14 + body.size()));
    PutLE32(out, 0);  // reserved words
    PutLE32(out, uint32_t(14 + 40 + dib.colorTable.size() * 4));  // offset to the pixels; not read
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes PackDibRows(const std::vector<uint32_t>& values, uint32_t width, uint32_t height, uint16_t bitCount,
                  bool topDown) {
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, giving 4 words or
    // 16 bytes.
    const size_t stride = (size_t(width) * bitCount + 31) / 32 * 4;
    Bytes out(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = out.data() + stride * (topDown ? y : height - 1 - y);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = values[size_t(y) * width + x];
            switch (bitCount) {
                // The leftmost pixel takes the highest bit: x = 9 lands in byte 1, shifted by 6.
                // OR-ing relies on the buffer starting at zero.
                case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
                case 4: row[x / 2] |= uint8_t((v & 15) << ((x & 1) ? 0 : 4)); break;
                default:
                    for (uint32_t b = 0; b < bitCount / 8u; ++b) row[x * (bitCount / 8) + b] = uint8_t(v >> (8 * b));
            }
        }
    }
    return out;
}

Bytes WriteTga(const TgaFields& tga) {
    Bytes out;
    out.push_back(uint8_t(tga.id.size()));
    out.push_back(tga.colorMapType);
    out.push_back(tga.imageType);
    PutLE16(out, tga.firstEntry);
    PutLE16(out, tga.mapLength);
    out.push_back(tga.entrySize);
    PutLE16(out, 0);  // x origin
    PutLE16(out, 0);  // y origin
    PutLE16(out, tga.width);
    PutLE16(out, tga.height);
    out.push_back(tga.depth);
    out.push_back(tga.descriptor);
    out.insert(out.end(), tga.id.begin(), tga.id.end());
    out.insert(out.end(), tga.colorMap.begin(), tga.colorMap.end());
    out.insert(out.end(), tga.pixels.begin(), tga.pixels.end());
    return out;
}

Bytes EncodeTgaRle(const Bytes& pixels, uint32_t pixelBytes) {
    // pixelBytes must not be 0; trailing bytes that do not make a whole pixel are dropped.
    const size_t count = pixels.size() / pixelBytes;
    auto same = [&](size_t a, size_t b) {
        return std::equal(pixels.begin() + a * pixelBytes, pixels.begin() + (a + 1) * pixelBytes,
                          pixels.begin() + b * pixelBytes);
    };
    Bytes out;
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The high bit marks a run and the low seven bits hold its length minus one, so 3
            // equal pixels become 0x82 and a single pixel value.
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + i * pixelBytes, pixels.begin() + (i + 1) * pixelBytes);
            i += run;
            continue;
        }
        // Pixel i differs from its successor here, so it can always go in the packet and the loop
        // always advances. Pixels 1 2 3 3 give a raw packet of 1 2, then a run of two 3s.
        size_t raw = 1;  // up to the next pair of equal pixels
        while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
        out.push_back(uint8_t(raw - 1));
        out.insert(out.end(), pixels.begin() + i * pixelBytes, pixels.begin() + (i + raw) * pixelBytes);
        i += raw;
    }
    return out;
}

std::string WritePpmText(uint32_t width, uint32_t height, uint32_t maxValue, const std::vector<uint32_t>& samples,
                         const std::string& separator) {
    std::string out = "P3" + separator;
    for (uint32_t v : {width, height, maxValue}) out += std::to_string(v) + separator;
    for (uint32_t s : samples) out += std::to_string(s) + separator;
    return out;
}

Bytes WritePpmRaw(uint32_t width, uint32_t height, uint32_t maxValue, const Bytes& samples,
                  const std::string& afterMax) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + std::to_string(maxValue) + afterMax;
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

}  // namespace texload::test
