// A read-only view of a whole file through the platform's file-mapping calls, so that the
// decoders work on the file's bytes in place and leave pixels where the view already holds
// them in the right layout.
#pragma once

#include <cstdint>

#include <texload/windows.h>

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
    // mapped), one that is not a regular file or one cut short while it was read. What was
    // acquired before a failure stays held until Unmap. Must not be called while a mapping is
    // held.
    HRESULT Map(const char* fileName) noexcept;

    // Releases the view, then the mapping, then the file, whatever is held. Always S_OK.
    HRESULT Unmap() noexcept;

    // The open file and its mapping object; INVALID_HANDLE_VALUE and null when none.
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    // First byte of the view and its size; null and 0 when nothing is mapped. Valid from a
    // successful Map until Unmap.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

}  // namespace texload
