// The names and sentences of result codes, and of the changes made to fit a device.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <texload/report.h>
#include "texload/front_end.h"

namespace texload {
namespace {

// Turns result codes, errno values and fit changes into text, and errno values into result codes.
// DescribeResult searches a table of full HRESULTs first, then a table of system codes for results
// in the 0x8007xxxx range, and falls back to general wording. ResultFromSystemError goes the other
// way and yields codes that those tables can describe. DescribeFitChange is separate: it words one
// recorded change and adds the phrase CauseText gives for its cause. The tables are constant and
// the text goes into the caller's buffers, so no state is kept between calls.
struct NamedResult {
    // The whole 32-bit result. E_INVALIDARG, 0x80070057, is thus found here before its low half
    // could be read as system error 87.
    HRESULT code;
    const char* name;
    const char* sentence;
};

// Codes with a name of their own; they win over the system-error reading of 0x8007xxxx codes.
const NamedResult NAMED_RESULTS[] = {
    {S_OK, "S_OK", "The operation succeeded."},
    {S_FALSE, "S_FALSE", "The operation succeeded with nothing to do."},
    {E_FAIL, "E_FAIL", "The operation failed: the data is not of this format, or no conversion exists."},
    {E_NOTIMPL, "E_NOTIMPL", "The operation is not implemented for this data."},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "There was not enough memory to complete the operation."},
    {E_INVALIDARG, "E_INVALIDARG", "An argument is not valid."},
    {E_NOINTERFACE, "E_NOINTERFACE", "The object does not offer the interface asked for."},
    {E_POINTER, "E_POINTER", "A pointer is not valid."},
    {ERR_INVALID_DATA, "ERR_INVALID_DATA", "No decoder recognises the data as an image file it can read."},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL", "A parameter, rectangle or filter value is not valid."},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE", "The device offers no texture format that can be used."},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY", "The device has not enough memory for the texture."},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT", "The texture format cannot be used here."},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION", "The device does not support the colour operation."},
    {D3DERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG", "The device does not support the colour argument."},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION", "The device does not support the alpha operation."},
    {D3DERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG", "The device does not support the alpha argument."},
    {D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS", "The device cannot do this many texture operations."},
    {D3DERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER", "The texture filters conflict."},
    {D3DERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE", "The device does not support the factor value."},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE", "The render states conflict."},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "The device does not support the texture filter."},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE", "The texture palettes conflict."},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR", "The device's driver failed."},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND", "The item asked for was not found."},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA", "There is more data than the buffer holds."},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST", "The device was lost."},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET", "The device was lost and can be reset."},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE", "The device type is not valid."},
    {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL", "The driver was called with invalid values."},
};

// The platform's system error codes the library and its users meet, the errno value whose
// system text describes each, and the sentence for codes without one.
struct SystemError {
    // The bare system code, as it stands in the low 16 bits of a 0x8007xxxx result.
    uint32_t code;
    const char* name;
    int errorNumber;  // 0: use sentence
    // Null in the rows that give an errno value, so it may be read only when errorNumber is 0.
    const char* sentence;
};

// These codes serve both directions: ResultFromSystemError wraps them and SYSTEM_ERRORS looks them
// up. ENOSPC becomes 112, or 0x80070070, which DescribeResult finds as ERROR_DISK_FULL and words
// with the text for ENOSPC.
constexpr uint32_t CODE_FILE_TOO_LARGE = 223;
constexpr uint32_t CODE_DISK_FULL = 112;
constexpr uint32_t CODE_DIRECTORY_NOT_SUPPORTED = 336;
constexpr uint32_t CODE_WRITE_PROTECT = 19;
constexpr uint32_t CODE_WRITE_FAULT = 29;
constexpr uint32_t CODE_READ_FAULT = 30;
constexpr uint32_t CODE_FILE_EXISTS = 80;
constexpr uint32_t CODE_BROKEN_PIPE = 109;

const SystemError SYSTEM_ERRORS[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", ENOENT, nullptr},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", 0, "No such file or directory (a folder on the path is missing)"},
    {ERROR_TOO_MANY_OPEN_FILES, "ERROR_TOO_MANY_OPEN_FILES", EMFILE, nullptr},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", EACCES, nullptr},
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE", EBADF, nullptr},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY", ENOMEM, nullptr},
    {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION", ETXTBSY, nullptr},
    {ERROR_HANDLE_EOF, "ERROR_HANDLE_EOF", 0, "The end of the file was reached"},
    {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER", EINVAL, nullptr},
    {ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE", ENAMETOOLONG, nullptr},
    {ERROR_BAD_PATHNAME, "ERROR_BAD_PATHNAME", ELOOP, nullptr},
    {ERROR_DIRECTORY, "ERROR_DIRECTORY", ENOTDIR, nullptr},
    {ERROR_FILE_INVALID, "ERROR_FILE_INVALID", 0,
     "The file is empty, is not a regular file, or changed while it was read"},
    {CODE_FILE_TOO_LARGE, "ERROR_FILE_TOO_LARGE", EFBIG, nullptr},
    {CODE_DISK_FULL, "ERROR_DISK_FULL", ENOSPC, nullptr},
    {CODE_DIRECTORY_NOT_SUPPORTED, "ERROR_DIRECTORY_NOT_SUPPORTED", EISDIR, nullptr},
    {CODE_WRITE_PROTECT, "ERROR_WRITE_PROTECT", EROFS, nullptr},
    {CODE_WRITE_FAULT, "ERROR_WRITE_FAULT", EIO, nullptr},
    {CODE_READ_FAULT, "ERROR_READ_FAULT", EIO, nullptr},
    {CODE_FILE_EXISTS, "ERROR_FILE_EXISTS", EEXIST, nullptr},
    {CODE_BROKEN_PIPE, "ERROR_BROKEN_PIPE", EPIPE, nullptr},
};

// The system's text for an errno value, thread-safe (the GNU strerror_r returns its text).
void SystemText(int errorNumber, char* out, size_t size) noexcept {
    char buffer[128];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // This variant may return a constant string and leave buffer unwritten, so only the returned
    // pointer may be used.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
#else
    // The POSIX variant returns a number instead, and buffer is used only when that is 0.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer) == 0 ? buffer : "Unknown error";
#endif
    // The text may lie in the local buffer, so it has to be copied out before returning; it is cut
    // to fit size.
    std::snprintf(out, size, "%s", text);
}

// Returns string literals, which the caller may keep and must not free. The switch has no default,
// so a compiler can warn when a new cause lacks a phrase.
const char* CauseText(FitCause cause) noexcept {
    switch (cause) {
    case FitCause::MAXIMUM_SIZE: return "beyond the device's largest texture size";
    case FitCause::ASPECT_RATIO: return "beyond the device's largest aspect ratio";
    case FitCause::SQUARE: return "the device makes square textures only";
    case FitCause::POWER_OF_TWO: return "the device needs power-of-two sizes";
    case FitCause::MULTIPLE_OF_FOUR: return "DXT textures are made of whole 4x4 blocks";
    case FitCause::NO_MIPMAPS: return "the device cannot make mip levels";
    case FitCause::SIDE_NOT_POWER_OF_TWO: return "a side is not a power of two";
    case FitCause::CHAIN_LENGTH: return "the chain ends at 1x1";
    case FitCause::DEVICE_LACKS_FORMAT: return "the device does not offer it";
    case FitCause::NO_PALETTE_OUT: return "no palette was asked for";
    case FitCause::COLOR_KEY: return "the colour key needs alpha";
    case FitCause::CUBE_FACES_SQUARE: return "cube faces are square";
    }
    // Reached only by a value outside the listed causes; an empty string keeps the result usable
    // with %s.
    return "";
}

}  // namespace

// Fills both name and sentence on every path, except that a null text is ignored. Text longer than
// its field is cut and still terminated.
void DescribeResult(HRESULT code, ResultText* text) noexcept {
    if (!text) return;
    // Runs before the system-error reading, because codes such as E_OUTOFMEMORY, 0x8007000E, also
    // fall in the 0x8007xxxx range and have a name of their own.
    for (const NamedResult& r : NAMED_RESULTS) {
        if (r.code == code) {
            std::snprintf(text->name, sizeof text->name, "%s", r.name);
            std::snprintf(text->sentence, sizeof text->sentence, "%s", r.sentence);
            return;
        }
    }
    const uint32_t bits = uint32_t(code);
    // Compares the whole upper half, so the failure bit must be set as well as the system
    // facility: 0x80070002 passes and leaves 2, while 0x00070002 goes on to the general wording.
    if ((bits & 0xFFFF0000u) == 0x80070000u) {
        const uint32_t system = bits & 0xFFFFu;
        for (const SystemError& e : SYSTEM_ERRORS) {
            if (e.code != system) continue;
            std::snprintf(text->name, sizeof text->name, "%s", e.name);
            // The system's wording is preferred; the row's own sentence serves where no errno text
            // fits the code.
            if (e.errorNumber) {
                SystemText(e.errorNumber, text->sentence, sizeof text->sentence);
            } else {
                std::snprintf(text->sentence, sizeof text->sentence, "%s", e.sentence);
            }
            return;
        }
        // A system code without a row keeps its number in the text: 0x800704D2 gives
        // "HRESULT_FROM_WIN32(1234)".
        std::snprintf(text->name, sizeof text->name, "HRESULT_FROM_WIN32(%u)", system);
        std::snprintf(text->sentence, sizeof text->sentence, "System error %u.", system);
        return;
    }
    std::snprintf(text->name, sizeof text->name, "HRESULT");
    // Only the sign of the code is known to mean something here, so the sentence tells failure
    // from success and no more.
    std::snprintf(text->sentence, sizeof text->sentence, "%s", FAILED(code) ? "An unknown failure." : "Success.");
}

// Several errno values share one result, such as EACCES and EPERM, so the original value cannot be
// recovered from it. Case labels must differ in value, so an errno name that is an alias of a
// listed one cannot be added.
HRESULT ResultFromSystemError(int errorNumber) noexcept {
    switch (errorNumber) {
    case 0: return S_OK;
    // Gives the general out-of-memory result, so callers can test for one code whether memory ran
    // out here or in a decoder.
    case ENOMEM: return E_OUTOFMEMORY;
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Becomes the path error, whose row in SYSTEM_ERRORS has a sentence of its own about a folder
    // on the path.
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EMFILE:
    case ENFILE: return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    case ELOOP: return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    case EINVAL: return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    case EBADF: return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    case EFBIG: return HRESULT_FROM_WIN32(CODE_FILE_TOO_LARGE);
    case ENOSPC:
    case EDQUOT: return HRESULT_FROM_WIN32(CODE_DISK_FULL);
    case EISDIR: return HRESULT_FROM_WIN32(CODE_DIRECTORY_NOT_SUPPORTED);
    case EROFS: return HRESULT_FROM_WIN32(CODE_WRITE_PROTECT);
    case EIO: return HRESULT_FROM_WIN32(CODE_WRITE_FAULT);
    case EEXIST: return HRESULT_FROM_WIN32(CODE_FILE_EXISTS);
    case EPIPE: return HRESULT_FROM_WIN32(CODE_BROKEN_PIPE);
    // An errno value without a case loses its number here and is described only as E_FAIL.
    default: return E_FAIL;
    }
}

// Writes one line for one change and returns the same buffer, so the call can be used directly as
// an argument. A null text or zero size comes back untouched; longer text is cut to size.
char* DescribeFitChange(const FitChange& change, char* text, size_t size) noexcept {
    if (!text || size == 0) return text;
    // Two buffers, because both labels are used in one snprintf call and a shared one would let
    // the second unnamed format overwrite the first.
    char a[12], b[12];
    const char* cause = CauseText(change.cause);
    switch (change.kind) {
    case FitChangeKind::WIDTH:
    case FitChangeKind::HEIGHT:
    case FitChangeKind::DEPTH:
        // A width rounded from 300 to 512 reads "width 300 -> 512 (the device needs power-of-two
        // sizes)".
        std::snprintf(text, size, "%s %u -> %u (%s)",
                      change.kind == FitChangeKind::WIDTH    ? "width"
                      : change.kind == FitChangeKind::HEIGHT ? "height"
                                                             : "depth",
                      change.from, change.to, cause);
        break;
    case FitChangeKind::LEVELS:
        // FitLevels records a wish for the full chain as 0, and a bare "levels 0 -> 1" would
        // mislead. A wish for 12 levels cut to 9 takes the other branch and reads "levels 12 -> 9
        // (the chain ends at 1x1)".
        if (change.from == 0) {
            std::snprintf(text, size, "levels: full chain -> %u (%s)", change.to, cause);
        } else {
            std::snprintf(text, size, "levels %u -> %u (%s)", change.from, change.to, cause);
        }
        break;
    case FitChangeKind::FORMAT:
        std::snprintf(text, size, "format %s -> %s (%s)", FormatLabel(change.from, a), FormatLabel(change.to, b),
                      cause);
        break;
    case FitChangeKind::PALETTE_WIDENED:
        std::snprintf(text, size, "palette format %s widened to %s (%s)", FormatLabel(change.from, a),
                      FormatLabel(change.to, b), cause);
        break;
    case FitChangeKind::COLOR_KEY_ALPHA:
        // Worded like a plain format change; only the cause in brackets shows that the colour key
        // led to it.
        std::snprintf(text, size, "format %s -> %s (%s)", FormatLabel(change.from, a), FormatLabel(change.to, b),
                      cause);
        break;
    }
    return text;
}

}  // namespace texload
