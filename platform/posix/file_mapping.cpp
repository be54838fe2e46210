// The Win32 file and file-mapping calls over POSIX. A "view" here is a private copy of the
// file read into anonymous memory: a mapping of the file's own pages would kill the process
// with SIGBUS when another program truncates the file while it is being decoded, and the
// platform promises a view that stays readable for as long as it is held.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <texload/windows.h>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// The platform's code for a file whose size does not fit the 32-bit size the loaders take.
constexpr DWORD ERROR_FILE_TOO_LARGE_CODE = 223;

enum class HandleKind : uint32_t { FILE_HANDLE = 0x46494C45, MAPPING_HANDLE = 0x4D415050 };

struct PosixHandle {
    HandleKind kind;
    int fd;         // the open file (a mapping holds a duplicate of its file's descriptor)
    uint64_t size;  // mappings only: the file's size when the mapping was made
};

// A view starts one header after the block that holds it; the header keeps the block's size.
constexpr size_t VIEW_HEADER = 64;

PosixHandle* FromHandle(HANDLE handle, HandleKind kind) noexcept {
    if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
    PosixHandle* h = static_cast<PosixHandle*>(handle);
    return h->kind == kind ? h : nullptr;
}

// True when the folder part of name exists and is a folder ("." for a bare name).
bool FolderExists(const char* name) noexcept {
    const char* slash = std::strrchr(name, '/');
    if (!slash) return true;
    const size_t length = size_t(slash - name);
    if (length == 0) return true;  // the root
    char* folder = new (std::nothrow) char[length + 1];
    if (!folder) return true;  // cannot tell: report the file as missing
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    struct stat st;
    const bool exists = stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
    delete[] folder;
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

// errno of a failed fstat, read or allocation.
DWORD IoError(int error) noexcept {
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

template <typename T>
T Fail(DWORD error, T result) noexcept {
    lastError = error;
    return result;
}

}  // namespace

HANDLE WINAPI CreateFileA(const char* fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // Non-blocking so that naming a FIFO cannot hang the call; it is refused below.
    int fd;
    do {
        fd = open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(OpenError(errno, fileName), INVALID_HANDLE_VALUE);
    struct stat st;
    DWORD error = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0) {
        error = IoError(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = ERROR_ACCESS_DENIED;  // the platform refuses to open a folder as a file
    } else if (!S_ISREG(st.st_mode)) {
        error = ERROR_FILE_INVALID;  // devices, FIFOs and sockets hold no file to map
    }
    PosixHandle* handle = error ? nullptr : new (std::nothrow) PosixHandle{HandleKind::FILE_HANDLE, fd, 0};
    if (!handle) {
        close(fd);
        return Fail(error ? error : DWORD(ERROR_NOT_ENOUGH_MEMORY), INVALID_HANDLE_VALUE);
    }
    return handle;
}

BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, LPOVERLAPPED overlapped) {
    PosixHandle* h = FromHandle(file, HandleKind::FILE_HANDLE);
    if (!h) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (!buffer || !bytesRead || !overlapped) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const uint64_t offset = (uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    if (offset > uint64_t(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    ssize_t got;
    do {
        got = pread(h->fd, buffer, bytesToRead, off_t(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Fail(IoError(errno), FALSE);
    *bytesRead = DWORD(got);
    lastError = ERROR_SUCCESS;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, DWORD* fileSizeHigh) {
    PosixHandle* h = FromHandle(file, HandleKind::FILE_HANDLE);
    if (!h) return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
    struct stat st;
    if (fstat(h->fd, &st) != 0) return Fail(IoError(errno), INVALID_FILE_SIZE);
    const uint64_t size = uint64_t(st.st_size);
    if (fileSizeHigh) *fileSizeHigh = DWORD(size >> 32);
    lastError = ERROR_SUCCESS;
    return DWORD(size);
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                                 DWORD maximumSizeLow, const char*) {
    PosixHandle* h = FromHandle(file, HandleKind::FILE_HANDLE);
    if (!h) return Fail(ERROR_INVALID_HANDLE, HANDLE(nullptr));
    if (protect != PAGE_READONLY || maximumSizeHigh || maximumSizeLow) {
        return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    }
    struct stat st;
    if (fstat(h->fd, &st) != 0) return Fail(IoError(errno), HANDLE(nullptr));
    // A file of length zero cannot be mapped, as on the platform.
    if (st.st_size <= 0) return Fail(ERROR_FILE_INVALID, HANDLE(nullptr));
    const int fd = fcntl(h->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Fail(IoError(errno), HANDLE(nullptr));
    PosixHandle* mapping = new (std::nothrow) PosixHandle{HandleKind::MAPPING_HANDLE, fd, uint64_t(st.st_size)};
    if (!mapping) {
        close(fd);
        return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE(nullptr));
    }
    return mapping;
}

void* WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                           size_t bytesToMap) {
    PosixHandle* h = FromHandle(mapping, HandleKind::MAPPING_HANDLE);
    if (!h) return Fail(ERROR_INVALID_HANDLE, static_cast<void*>(nullptr));
    if (desiredAccess != FILE_MAP_READ || offsetHigh || offsetLow || bytesToMap) {
        return Fail(ERROR_INVALID_PARAMETER, static_cast<void*>(nullptr));
    }
    if (h->size > SIZE_MAX - VIEW_HEADER) return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<void*>(nullptr));
    const size_t blockSize = size_t(h->size) + VIEW_HEADER;
    void* block = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<void*>(nullptr));
    std::memcpy(block, &blockSize, sizeof blockSize);
    uint8_t* view = static_cast<uint8_t*>(block) + VIEW_HEADER;
    uint64_t done = 0;
    while (done < h->size) {
        const ssize_t got = pread(h->fd, view + done, size_t(h->size - done), off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // An error, or the file ended early: another program cut it short meanwhile.
            const DWORD error = got < 0 ? IoError(errno) : DWORD(ERROR_FILE_INVALID);
            munmap(block, blockSize);
            return Fail(error, static_cast<void*>(nullptr));
        }
        done += uint64_t(got);
    }
    mprotect(block, blockSize, PROT_READ);
    return view;
}

BOOL WINAPI UnmapViewOfFile(const void* view) {
    if (!view) return Fail(ERROR_INVALID_PARAMETER, BOOL(0));
    void* block = const_cast<uint8_t*>(static_cast<const uint8_t*>(view)) - VIEW_HEADER;
    size_t blockSize;
    std::memcpy(&blockSize, block, sizeof blockSize);
    munmap(block, blockSize);
    return 1;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    PosixHandle* h = FromHandle(object, HandleKind::FILE_HANDLE);
    if (!h) h = FromHandle(object, HandleKind::MAPPING_HANDLE);
    if (!h) return Fail(ERROR_INVALID_HANDLE, BOOL(0));
    close(h->fd);
    h->kind = HandleKind(0);
    delete h;
    return 1;
}

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }
