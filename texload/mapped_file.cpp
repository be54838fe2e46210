#include "texload/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/memory.h"
#include "d3d8.h"

namespace texload {
namespace {

// The platform's code for a file whose size does not fit the 32-bit size the loaders take.
constexpr DWORD ERROR_FILE_TOO_LARGE_CODE = 223;

HRESULT FromSystemError(DWORD error) noexcept { return HRESULT_FROM_WIN32(error); }

// True when the folder part of name exists and is a folder ("." for a bare name).
bool FolderExists(const char* name) noexcept {
    const char* slash = std::strrchr(name, '/');
    if (!slash) return true;
    size_t length = size_t(slash - name);
    if (length == 0) return true;  // the root
    char* folder = static_cast<char*>(Allocate(length + 1));
    if (!folder) return true;  // cannot tell: report the file as missing
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    struct stat st;
    bool exists = stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
    Free(folder);
    return exists;
}

// errno of a failed open, as the platform's system error: a missing file and a missing folder
// are told apart as the platform does, although POSIX reports both as ENOENT.
DWORD OpenError(int error, const char* name) noexcept {
    switch (error) {
    case ENOENT:
        return *name == '\0' || !FolderExists(name) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ELOOP:
        return ERROR_BAD_PATHNAME;
    default:
        return ERROR_FILE_INVALID;
    }
}

// errno of a failed fstat or mmap.
DWORD MapError(int error) noexcept {
    switch (error) {
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return ERROR_FILE_INVALID;
    }
}

}  // namespace

MappedFile::~MappedFile() {
    if (fileDescriptor >= 0 || data) Unmap();
}

HRESULT MappedFile::Map(const char* fileName) noexcept {
    if (!fileName) return D3DERR_INVALIDCALL;

    // Non-blocking so that naming a FIFO cannot hang the call; it is rejected below.
    int fd;
    do {
        fd = open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FromSystemError(OpenError(errno, fileName));
    fileDescriptor = fd;

    struct stat st;
    if (fstat(fd, &st) != 0) return FromSystemError(MapError(errno));
    // Opening a folder is refused with "access denied" on the platform; other special files
    // cannot be mapped.
    if (S_ISDIR(st.st_mode)) return FromSystemError(ERROR_ACCESS_DENIED);
    if (!S_ISREG(st.st_mode)) return FromSystemError(ERROR_FILE_INVALID);
    // A file of length zero cannot be mapped, as on the platform.
    if (st.st_size == 0) return FromSystemError(ERROR_FILE_INVALID);
    // The loaders take a 32-bit size; a larger file would be silently cut short.
    if (st.st_size < 0 || uint64_t(st.st_size) > 0xFFFFFFFEu) return FromSystemError(ERROR_FILE_TOO_LARGE_CODE);
    const size_t length = size_t(st.st_size);

    void* view = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return FromSystemError(MapError(errno));
    // The decoders jump around in the file (headers, chunks, mip levels); read-ahead of the
    // whole file buys nothing.
    posix_madvise(view, length, POSIX_MADV_RANDOM);
    data = static_cast<const uint8_t*>(view);
    size = uint32_t(length);
    return S_OK;
}

HRESULT MappedFile::Unmap() noexcept {
    if (data) {
        munmap(const_cast<uint8_t*>(data), size);
        data = nullptr;
        size = 0;
    }
    if (fileDescriptor >= 0) {
        close(fileDescriptor);
        fileDescriptor = -1;
    }
    return S_OK;
}

}  // namespace texload
