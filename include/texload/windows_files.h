// Our declarations of the Win32 file and file-mapping calls the library reads files with.
// Included by windows.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define GENERIC_READ 0x80000000L
#define FILE_SHARE_READ 0x00000001
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define PAGE_READONLY 0x02
#define FILE_MAP_READ 0x0004

typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Opens an existing file for reading. INVALID_HANDLE_VALUE on failure, with the reason in
// GetLastError: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (no permission,
// or a folder), ERROR_FILE_INVALID (not a regular file), ...
HANDLE WINAPI CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES security, DWORD creationDisposition, DWORD flags,
                          HANDLE templateFile);
// The low 32 bits of the file's size; the high 32 bits in *fileSizeHigh when it is not null.
// INVALID_FILE_SIZE on failure.
DWORD WINAPI GetFileSize(HANDLE file, DWORD* fileSizeHigh);
// A read-only mapping object of the whole file (size 0, 0). Null on failure; an empty file
// cannot be mapped (ERROR_FILE_INVALID).
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD maximumSizeHigh, DWORD maximumSizeLow, const char* name);
// A view of the whole mapping (offset 0, 0 bytes). The view stays as it was when it was made
// for as long as it is held, whatever other programs do to the file meanwhile. Null on
// failure; a file that shrinks while the view is made gives ERROR_FILE_INVALID.
void* WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                           size_t bytesToMap);
BOOL WINAPI UnmapViewOfFile(const void* view);

// Where a read starts: the 64-bit file offset in Offset and OffsetHigh (the other fields are
// unused here).
typedef struct _OVERLAPPED {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
// Reads up to bytesToRead bytes of an open file from the offset in *overlapped, which is
// required here (reads do not move a file pointer). *bytesRead receives the count, 0 at the
// end of the file. FALSE on failure, with the reason in GetLastError.
BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, LPOVERLAPPED overlapped);
BOOL WINAPI CloseHandle(HANDLE object);
// The calling thread's last system error code.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
