// A read-only mapping of a whole file, so that the decoders work on the file's pages directly
// and leave pixels where the file already holds them in the right layout.
#pragma once

#include <cstdint>

#include "windows.h"

namespace texload {

class MappedFile {
public:
    MappedFile() = default;
    // Unmaps when anything is still held.
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens and maps the whole named file read-only. D3DERR_INVALIDCALL for a null name;
    // otherwise a failure is HRESULT_FROM_WIN32 of the system error: ERROR_FILE_NOT_FOUND for a
    // missing file, ERROR_PATH_NOT_FOUND for a missing folder, ERROR_ACCESS_DENIED without read
    // permission or for a directory, ERROR_FILE_INVALID for an empty file (which cannot be
    // mapped) or one that is not a regular file. What was acquired before a failure stays held
    // until Unmap. Must not be called while a mapping is held.
    HRESULT Map(const char* fileName) noexcept;

    // Releases the view, then the file, whatever is held. Always S_OK.
    HRESULT Unmap() noexcept;

    // The open file; -1 when none.
    int fileDescriptor = -1;
    // First byte of the mapped view and its size; null and 0 when nothing is mapped. Valid from
    // a successful Map until Unmap.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

}  // namespace texload
