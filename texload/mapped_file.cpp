#include "texload/mapped_file.h"

#include <texload/d3d8.h>

namespace texload {
namespace {

// The platform's code for a file whose size does not fit the 32-bit size the loaders take.
constexpr DWORD ERROR_FILE_TOO_LARGE_CODE = 223;

HRESULT LastSystemError() noexcept { return HRESULT_FROM_WIN32(GetLastError()); }

}  // namespace

MappedFile::~MappedFile() {
    if (file != INVALID_HANDLE_VALUE || mapping || data) Unmap();
}

HRESULT MappedFile::Map(const char* fileName) noexcept {
    if (!fileName) return D3DERR_INVALIDCALL;
    file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastSystemError();

    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return LastSystemError();
    // The loaders take a 32-bit size; a larger file would be silently cut short.
    if (high != 0 || low == INVALID_FILE_SIZE) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE_CODE);

    mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return LastSystemError();
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) return LastSystemError();
    data = static_cast<const uint8_t*>(view);
    size = low;
    return S_OK;
}

HRESULT MappedFile::Unmap() noexcept {
    if (data) {
        UnmapViewOfFile(data);
        data = nullptr;
        size = 0;
    }
    if (mapping) {
        CloseHandle(mapping);
        mapping = nullptr;
    }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    return S_OK;
}

}  // namespace texload
