// What happened in a call, in words a user can act on: the text of every result code, a report
// filled by the calls that take LoadOptions (which decoder read the data, why it was refused,
// what was changed to fit the device), a probe of an image file's header, and the pixels of a
// file decoded into plain memory without a device.
//
// Everything here is optional: the operations of texload.h keep their results and make no
// report. The report travels with the call (LoadOptions::report); the library keeps no state
// between calls, so calls with their own reports may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "texload.h"

namespace texload {

// ---------------------------------------------------------------------------------------------
// Result text.

// A result code's name ("D3DERR_INVALIDCALL", "ERROR_FILE_NOT_FOUND", "S_OK") and one sentence
// saying what it means. For codes made from a system error the sentence is the system's own
// text ("No such file or directory"). Codes the library never returns get the name "HRESULT"
// and a sentence that says whether the code is a failure.
struct ResultText {
    char name[48];
    char sentence[160];
};
void DescribeResult(HRESULT code, ResultText* text) noexcept;

// The system error code (an errno value) as the HRESULT the library would give for it: the
// platform's error code in the low 16 bits of 0x8007xxxx, E_OUTOFMEMORY for a lack of memory,
// E_FAIL for an errno without a platform code. For programs that report their own file errors
// beside the library's.
HRESULT ResultFromSystemError(int errorNumber) noexcept;

// ---------------------------------------------------------------------------------------------
// The report of one call.

// A change made to the wished texture so that the device can create it.
enum class FitChangeKind : uint32_t {
    WIDTH,             // from -> to pixels
    HEIGHT,            // from -> to pixels
    LEVELS,            // from -> to levels (from 0: the full chain was asked for)
    FORMAT,            // wanted -> chosen format (D3DFORMAT codes)
    PALETTE_WIDENED,   // a palette format -> a colour format: no palette could be handed back
    COLOR_KEY_ALPHA,   // a format without alpha -> one with alpha, for the colour key to act in
    DEPTH,             // from -> to slices (volume textures)
};

// Why it was made.
enum class FitCause : uint32_t {
    MAXIMUM_SIZE,          // beyond the device's largest texture side
    ASPECT_RATIO,          // beyond the device's largest aspect ratio
    SQUARE,                // the device makes square textures only
    POWER_OF_TWO,          // the device needs power-of-two sides
    MULTIPLE_OF_FOUR,      // a DXT texture is made of whole 4x4 blocks
    NO_MIPMAPS,            // the device cannot make mip levels
    SIDE_NOT_POWER_OF_TWO, // a texture with a side that is not a power of two has one level
    CHAIN_LENGTH,          // more levels than the chain to 1x1 holds
    DEVICE_LACKS_FORMAT,   // the device does not offer the wanted format
    NO_PALETTE_OUT,        // the caller passed no palette to receive the texture's
    COLOR_KEY,             // a colour key was given
    CUBE_FACES_SQUARE,     // a cube texture's faces are square
};

struct FitChange {
    FitChangeKind kind;
    FitCause cause;
    uint32_t from;
    uint32_t to;
};

// One line for a change, e.g. "width 1000 -> 1024 (the device needs power-of-two sizes)".
// Writes at most size bytes, always terminated; returns text.
char* DescribeFitChange(const FitChange& change, char* text, size_t size) noexcept;

struct LoadReport {
    static constexpr uint32_t MAX_CHANGES = 16;
    static constexpr uint32_t MAX_FIRST_BYTES = 16;

    HRESULT result = S_OK;           // the call's result
    const char* decoder = nullptr;   // "PNG", "JPEG", ...: the decoder that recognised the data
    // Why the call failed, in words, e.g. "PNG: CRC mismatch in IDAT" or "no conversion from
    // X8R8G8B8 to V8U8"; empty on success.
    char reason[224] = {};
    // When no decoder recognised the data: its first bytes (at most MAX_FIRST_BYTES).
    uint8_t firstBytes[MAX_FIRST_BYTES] = {};
    uint32_t firstByteCount = 0;
    // Damage the decoder repaired or stepped over (the pixels are still loaded): how much, and
    // the first such message, e.g. "PNG: iCCP: known incorrect sRGB profile".
    uint32_t warningCount = 0;
    char firstWarning[160] = {};
    // Changes made to fit the device, in the order they were made; changeCount may exceed
    // MAX_CHANGES, in which case only the first MAX_CHANGES are kept.
    FitChange changes[MAX_CHANGES] = {};
    uint32_t changeCount = 0;
};

// Options of the calls below. Every field defaults to the behaviour of the operations of
// texload.h; fields added later default to off too.
struct LoadOptions {
    LoadReport* report = nullptr;  // filled when not null (cleared first)
    // The most pixels one decode may produce, all mip levels and cube faces together; 0 for the
    // default of 268435456 (16384 x 16384), which every real image passes. A file over it fails
    // with E_OUTOFMEMORY before its pixels are allocated.
    uint64_t maxPixels = 0;
    // Damage a decoder would repair (a JPEG's corrupt data) fails the decode with
    // ERR_INVALID_DATA instead of loading with a warning.
    bool strict = false;
    // PNG samples as stored: a file's gAMA chunk is not corrected for the screen.
    bool ignoreFileGamma = false;
    // The mip levels the library makes are filtered in linear light (sRGB decoded, filtered,
    // encoded again; alpha as stored), so a 0/255 checkerboard gives grey 188, not 128.
    bool gammaCorrectMips = false;
    // DXT textures are encoded with the quality block encoder: lower error, several times
    // slower. Off: the standard encoder.
    bool highQualityDxt = false;
};

// LoadTextureFromFileEx and LoadTextureFromMemoryEx with options. The texture, the file's
// description and the results are those of the plain operations, except where an option
// says otherwise.
HRESULT LoadTextureFromFileWithOptions(IDirect3DDevice8* device, const char* fileName, UINT width, UINT height,
                                       UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                       DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                       PALETTEENTRY* palette, IDirect3DTexture8** texture,
                                       const LoadOptions& options) noexcept;
HRESULT LoadTextureFromMemoryWithOptions(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                         UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                         PALETTEENTRY* palette, IDirect3DTexture8** texture,
                                         const LoadOptions& options) noexcept;

// CheckTextureRequirements with options: the same answers, and the report lists every change
// made to the wish (size, levels, format) with its cause.
HRESULT CheckTextureRequirementsWithOptions(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mipLevels,
                                            DWORD usage, D3DFORMAT* format, D3DPOOL pool,
                                            const LoadOptions& options) noexcept;

// ---------------------------------------------------------------------------------------------
// Header probe: the facts of an image file read from its header alone, without decoding the
// pixels. It reads a few kilobytes of any file, whatever its size (for PNG the chunks before
// the image data, for JPEG the markers before the first scan). A file the probe accepts may
// still be refused by the decode, when its pixel data is damaged.

struct ImageProbe {
    const char* container = nullptr;  // "BMP", "PPM", "DDS", "JPEG", "PNG", "TGA" or "DIB"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;     // mip levels the file holds
    uint32_t faces = 0;      // 6 for a cube map, else 1
    uint32_t format = 0;     // the D3DFORMAT code the decode gives
    bool hasAlpha = false;   // the decoded pixels carry alpha (an alpha format or a palette with it)
    uint64_t decodedBytes = 0;  // memory the decoded pixels take (all levels and faces)
    uint64_t fileBytes = 0;     // the file's size
    // A volume texture (a DDS volume file): slices of the top level, 1 otherwise. levels and
    // decodedBytes then count the volume's own levels, every slice of each.
    uint32_t depth = 1;
    bool volume = false;
};

// S_OK; ERR_INVALID_DATA when no header is recognised; for files the errors of
// LoadTextureFromFileEx's opening (HRESULT_FROM_WIN32 of the system error). The report (may be
// null) says why a recognised header was refused.
HRESULT ProbeImageFile(const char* fileName, ImageProbe* probe, const LoadOptions& options = {}) noexcept;
HRESULT ProbeImageMemory(const void* data, UINT size, ImageProbe* probe, const LoadOptions& options = {}) noexcept;

// ---------------------------------------------------------------------------------------------
// Pixels without a device: a file decoded into plain memory, in the decoder's format or
// converted to a format of the table.

struct PlainLevel {
    uint8_t* bits = nullptr;  // top row
    uint32_t pitch = 0;       // bytes between rows (rows of 4x4 blocks for DXT)
    uint32_t width = 0;
    uint32_t height = 0;
};

// Owns its pixels; frees them when destroyed or reset.
class PlainImage {
public:
    PlainImage() = default;
    ~PlainImage();
    PlainImage(const PlainImage&) = delete;
    PlainImage& operator=(const PlainImage&) = delete;

    void Reset() noexcept;
    // Level `level` (0 the largest) of face `face`; null outside the image.
    const PlainLevel* Level(uint32_t face, uint32_t level) const noexcept;

    uint32_t format = 0;      // D3DFORMAT code of every level
    uint32_t levels = 0;      // per face
    uint32_t faces = 0;       // 6 for a cube map (when the decoder keeps every face), else 1
    bool hasPalette = false;  // palette holds the image's palette (palette formats)
    PALETTEENTRY palette[256] = {};

    // Internal: faces x levels records, face-major, and the one block that holds every pixel.
    PlainLevel* records = nullptr;
    uint8_t* memory = nullptr;
};

// Decodes data into *image, every level and face the decoder gives. format: D3DFMT_UNKNOWN
// keeps the decoded format (pixels copied unchanged); any other table format converts each
// level at its size without filtering. Failures: D3DERR_INVALIDCALL (null data or image, size
// 0, a format outside the table), ERR_INVALID_DATA, E_OUTOFMEMORY, E_FAIL (no conversion).
HRESULT DecodeImageToPixels(const void* data, UINT size, uint32_t format, PlainImage* image,
                            const LoadOptions& options = {}) noexcept;
HRESULT DecodeImageFileToPixels(const char* fileName, uint32_t format, PlainImage* image,
                                const LoadOptions& options = {}) noexcept;

}  // namespace texload
