// Copies test input into a heap block of exactly its size, so that AddressSanitizer traps a
// read even one byte past the end.
#pragma once

#include <cstring>
#include <memory>
#include <string>

namespace texload::test {

inline std::unique_ptr<uint8_t[]> ExactCopy(const std::string& data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data.data(), size);
    return copy;
}

}  // namespace texload::test
