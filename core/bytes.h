// Byte access without alignment assumptions, and a reader that never passes the end of its
// data. Decoders read files through ByteReader; pixel codecs load and store pixel words
// through Load/Store so that rows may start at any address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace texload {

template <class T>
inline T LoadUnaligned(const void* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
inline void StoreUnaligned(void* p, T v) noexcept {
    std::memcpy(p, &v, sizeof(T));
}

// Little-endian loads (the platform's byte order and every file format's here).
inline uint16_t LoadLE16(const uint8_t* p) noexcept { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) noexcept {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A bounds-checked view of size bytes. Reads past the end fail (return false) and leave the
// position where it was.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) noexcept : data_(data), size_(size) {}

    size_t Size() const noexcept { return size_; }
    size_t Position() const noexcept { return pos_; }
    size_t Remaining() const noexcept { return size_ - pos_; }
    const uint8_t* Data() const noexcept { return data_; }
    const uint8_t* Current() const noexcept { return data_ + pos_; }

    // True when [offset, offset + count) lies within the data.
    bool Has(size_t offset, size_t count) const noexcept {
        return offset <= size_ && count <= size_ - offset;
    }
    bool Seek(size_t offset) noexcept {
        if (offset > size_) return false;
        pos_ = offset;
        return true;
    }
    bool Skip(size_t count) noexcept {
        if (count > Remaining()) return false;
        pos_ += count;
        return true;
    }
    bool U8(uint8_t* v) noexcept {
        if (Remaining() < 1) return false;
        *v = data_[pos_++];
        return true;
    }
    bool LE16(uint16_t* v) noexcept {
        if (Remaining() < 2) return false;
        *v = LoadLE16(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool LE32(uint32_t* v) noexcept {
        if (Remaining() < 4) return false;
        *v = LoadLE32(data_ + pos_);
        pos_ += 4;
        return true;
    }
    // Points *p at the next count bytes and moves past them.
    bool Bytes(size_t count, const uint8_t** p) noexcept {
        if (count > Remaining()) return false;
        *p = data_ + pos_;
        pos_ += count;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace texload
