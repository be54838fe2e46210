// Helpers shared by the decoder tests: exact-size heap copies of file images, a decode call
// over one, and the decoded rows gathered without their padding.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/decoded_image.h"
#include "support/image_writers.h"

namespace texload::test {

using DecoderFn = HRESULT (*)(DecodedImage&, const void*, uint32_t) noexcept;

// A heap block of exactly the file's size, so that AddressSanitizer reports a read even one
// byte past its end (a std::vector or string may hold spare capacity there).
class HeapFile {
public:
    explicit HeapFile(const Bytes& bytes) : HeapFile(bytes.data(), bytes.size()) {}
    explicit HeapFile(const std::string& text)
        : HeapFile(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
    HeapFile(const uint8_t* bytes, size_t size) : data_(new uint8_t[size]), size_(size) {
        if (size) std::memcpy(data_.get(), bytes, size);
    }
    const uint8_t* data() const { return data_.get(); }
    uint32_t size() const { return uint32_t(size_); }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_;
};

// rowBytes bytes of every row, top row first.
inline Bytes RowsOf(const DecodedImage& image, uint32_t rowBytes) {
    Bytes out;
    for (LONG y = 0; y < image.rect.bottom; ++y) {
        const uint8_t* row = image.bits + size_t(y) * image.rowPitch;
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

// Every pixel of a 32-bit image as a word, top row first.
inline std::vector<uint32_t> Pixels32(const DecodedImage& image) {
    std::vector<uint32_t> out;
    for (LONG y = 0; y < image.rect.bottom; ++y)
        for (LONG x = 0; x < image.rect.right; ++x) {
            uint32_t v;
            std::memcpy(&v, image.bits + size_t(y) * image.rowPitch + size_t(x) * 4, 4);
            out.push_back(v);
        }
    return out;
}

}  // namespace texload::test
