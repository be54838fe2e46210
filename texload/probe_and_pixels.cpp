// The header probe on a file or on memory, and decoding into plain memory without a device.
#include <cstring>

#include "core/checked_math.h"
#include "core/memory.h"
#include <texload/formats.h>
#include "dxt/dxt_codec.h"
#include "pixel/blitter.h"
#include "pixel/format_table.h"
#include "texload/front_end.h"
#include "texload/mapped_file.h"
#include <texload/report.h>

namespace texload {
namespace {

// Reads an image's description through a small reader, or decodes its faces and levels into plain
// memory, both without a device. The two probe entries wrap their source, a memory block or an
// open file, as a context, a read function and a size, and meet in ProbeWithReport. The two
// decoding entries meet in DecodeToPixels, which sizes the levels first, then allocates, then
// copies or converts each level into its place. The public entries clear the caller's report
// before any work and pass it down to collect the reason for a failure.
struct MemoryContext {
    const uint8_t* data;
};

// The range is the caller's duty: offset + bytes must stay within the size handed to the
// ProbeReader beside this function, since the context carries no size of its own.
bool ReadMemory(void* context, uint64_t offset, void* out, uint32_t bytes) noexcept {
    std::memcpy(out, static_cast<MemoryContext*>(context)->data + offset, bytes);
    return true;
}

// An open file read on demand: the probe reads a few kilobytes of it, never all.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    // A copy would hold the same handle, and both destructors would close it.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Opens the file and learns its 64-bit size. The handle stays held after a later failure and
    // is closed by the destructor. Unlike MappedFile::Map, this takes files of 4 GB and more,
    // because reads go by a 64-bit offset.
    HRESULT Open(const char* fileName) noexcept {
        if (!fileName) return D3DERR_INVALIDCALL;
        handle = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        DWORD high = 0;
        const DWORD low = GetFileSize(handle, &high);
        // INVALID_FILE_SIZE can also be the true low half of a large size, such as 0x1FFFFFFFF, so
        // the last error decides whether the call failed.
        if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(GetLastError());
        size = (uint64_t(high) << 32) | low;
        // As for loading: an empty file holds nothing to read.
        if (size == 0) return HRESULT_FROM_WIN32(ERROR_FILE_INVALID);
        return S_OK;
    }

    // Fills the whole request or returns false; on false, part of the output may already be
    // written. It is static with a void context so that it fits ProbeReader as a plain function.
    static bool Read(void* context, uint64_t offset, void* out, uint32_t bytes) noexcept {
        auto* file = static_cast<OpenFile*>(context);
        auto* p = static_cast<uint8_t*>(out);
        while (bytes > 0) {
            // The handle is opened for synchronous use, so ReadFile still waits, and this
            // structure just gives the position. Each read therefore stands alone, with no seek
            // before it. Offset 0x100000010 splits into a high half of 1 and a low half of 0x10.
            OVERLAPPED at{};
            at.Offset = DWORD(offset);
            at.OffsetHigh = DWORD(offset >> 32);
            DWORD got = 0;
            // A read of no bytes means the end of the file; without that test the loop would
            // repeat forever with bytes unchanged.
            if (!ReadFile(file->handle, p, bytes, &got, &at) || got == 0) return false;
            p += got;
            offset += got;
            bytes -= got;
        }
        return true;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    uint64_t size = 0;
};

// The shared end of both probes. firstBytes serves the report alone, to show how unrecognised data
// begins; the probe itself reads through reader.
HRESULT ProbeWithReport(const ProbeReader& reader, const void* firstBytes, uint32_t firstSize, ImageProbe* probe,
                        LoadReport* report) noexcept {
    DecodeOutcome outcome;
    // Probing into a local leaves the caller's probe untouched on failure.
    ImageProbe found;
    HRESULT hr = ProbeImage(reader, &found, &outcome);
    hr = ReportDecode(report, hr, outcome, firstBytes, firstSize);
    if (SUCCEEDED(hr)) *probe = found;
    return hr;
}

}  // namespace

HRESULT ProbeImageMemory(const void* data, UINT size, ImageProbe* probe, const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    ResetReport(report);
    HRESULT hr = D3DERR_INVALIDCALL;
    if (!data || !probe || size == 0) {
        ReportFailure(report, hr, "a null pointer or an empty file");
    } else {
        // The context lives on this stack frame, so the reader must not be kept beyond the call.
        MemoryContext context{static_cast<const uint8_t*>(data)};
        const ProbeReader reader{&context, ReadMemory, size};
        hr = ProbeWithReport(reader, data, size, probe, report);
    }
    if (report) report->result = hr;
    return hr;
}

HRESULT ProbeImageFile(const char* fileName, ImageProbe* probe, const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    ResetReport(report);
    if (!probe) return ReportFailure(report, D3DERR_INVALIDCALL, "a null probe");
    OpenFile file;
    HRESULT hr = file.Open(fileName);
    if (FAILED(hr)) {
        ResultText text;
        DescribeResult(hr, &text);
        // Open gives D3DERR_INVALIDCALL for a null name, and the plain words say more than the
        // system's sentence for that code.
        ReportFailure(report, hr, "%s", fileName ? text.sentence : "a null file name");
    } else {
        uint8_t first[LoadReport::MAX_FIRST_BYTES];
        // The smaller of the file's size and the buffer, so a short file is not asked for bytes it
        // lacks, which Read would count as a failure.
        const uint32_t firstSize = file.size < sizeof first ? uint32_t(file.size) : uint32_t(sizeof first);
        if (!OpenFile::Read(&file, 0, first, firstSize)) {
            hr = ReportFailure(report, HRESULT_FROM_WIN32(ERROR_FILE_INVALID), "the file could not be read");
        } else {
            const ProbeReader reader{&file, OpenFile::Read, file.size};
            hr = ProbeWithReport(reader, first, firstSize, probe, report);
        }
    }
    if (report) report->result = hr;
    return hr;
}

// ------------------------------------------------------------------------------ plain images

PlainImage::~PlainImage() { Reset(); }

// Returns the image to its empty state so that it can be filled again. The palette entries keep
// their old values; hasPalette tells whether they count.
void PlainImage::Reset() noexcept {
    Free(records);
    Free(memory);
    records = nullptr;
    memory = nullptr;
    format = 0;
    levels = 0;
    faces = 0;
    hasPalette = false;
}

// Records are stored face by face, each with the same number of slots: with 5 levels per face,
// face 2 level 1 is record 2 * 5 + 1 = 11. Null for an empty image or an index out of range.
const PlainLevel* PlainImage::Level(uint32_t face, uint32_t level) const noexcept {
    if (!records || face >= faces || level >= levels) return nullptr;
    return &records[size_t(face) * levels + level];
}

namespace {

// Bytes of one row and the rows of a level of the format (rows of 4x4 blocks for DXT).
bool PlainLevelSize(uint32_t format, uint32_t width, uint32_t height, uint32_t* pitch, uint64_t* bytes) noexcept {
    for (const FormatDescription& d : FORMATS) {
        if (d.format != format) continue;
        // Partial blocks count as whole ones. A 10 x 6 DXT1 level has 3 blocks across and 2 rows
        // of them, so at 8 bytes a block the pitch is 24 and the level takes 48 bytes. The sums
        // are 64-bit so that rounding up cannot wrap.
        const uint64_t units = (uint64_t(width) + d.blockWidth - 1) / d.blockWidth;
        const uint64_t rows = (uint64_t(height) + d.blockHeight - 1) / d.blockHeight;
        const uint64_t rowBytes = units * d.bytesPerBlock;
        // The pitch is handed out in 32 bits, so a longer row is refused rather than cut.
        if (!FitsU32(rowBytes)) return false;
        *pitch = uint32_t(rowBytes);
        return CheckedMul<uint64_t>(rowBytes, rows, bytes);
    }
    return false;
}

// Works in two passes over the same faces and levels, one to add up sizes and one to fill.
// Arguments refused at the top leave the image as it was; any later failure leaves it empty.
HRESULT DecodeToPixels(const void* data, UINT size, uint32_t format, PlainImage* image, LoadReport* report,
                       const DecodeOptions& limits) noexcept {
    if (!data || !image || size == 0) return ReportFailure(report, D3DERR_INVALIDCALL, "a null pointer or an empty file");
    if (format != D3DFMT_UNKNOWN && !FormatName(format)) {
        return ReportFailure(report, D3DERR_INVALIDCALL, "0x%08X is not a format of the table", format);
    }
    image->Reset();
    DecodedImage decoded;
    DecodeOutcome outcome;
    HRESULT hr = DecodeImageFileNoted(decoded, data, size, nullptr, &outcome, limits);
    // ReportDecode turns a decoder's lack of memory into E_OUTOFMEMORY only when it has a report,
    // so a local one stands in and the result is the same either way.
    LoadReport local;
    hr = ReportDecode(report ? report : &local, hr, outcome, data, size);
    if (FAILED(hr)) return hr;

    const uint32_t target = format == D3DFMT_UNKNOWN ? decoded.format : format;
    // The first face sets the level count for all faces, and both passes stop at it, so a longer
    // chain on another face cannot run past its slots.
    uint32_t faces = 0, levels = 0;
    for (const DecodedImage* face = &decoded; face; face = face->nextFace) ++faces;
    for (const DecodedImage* level = &decoded; level; level = level->nextMip) ++levels;

    // One block for every level of every face; sizes checked before anything is allocated.
    uint64_t total = 0;
    // This pass must visit the same levels with the same size function as the filling pass below,
    // because that one advances through the block without checking its end.
    for (const DecodedImage* face = &decoded; face; face = face->nextFace) {
        uint32_t k = 0;
        for (const DecodedImage* level = face; level && k < levels; level = level->nextMip, ++k) {
            uint32_t pitch = 0;
            uint64_t bytes = 0;
            if (!PlainLevelSize(target, uint32_t(level->rect.right), uint32_t(level->rect.bottom), &pitch, &bytes) ||
                !CheckedAdd<uint64_t>(total, bytes, &total) || total > SIZE_MAX) {
                return ReportFailure(report, E_OUTOFMEMORY, "the decoded image is too large to hold");
            }
        }
    }
    uint64_t recordBytes = 0;
    if (!CheckedMul<uint64_t>(uint64_t(faces) * levels, sizeof(PlainLevel), &recordBytes) || recordBytes > SIZE_MAX) {
        return ReportFailure(report, E_OUTOFMEMORY, "the decoded image is too large to hold");
    }
    image->records = static_cast<PlainLevel*>(Allocate(size_t(recordBytes)));
    // At least one byte is asked for, so that a null result can mean nothing but failure.
    image->memory = static_cast<uint8_t*>(Allocate(size_t(total ? total : 1)));
    if (!image->records || !image->memory) {
        // One of the two allocations may have succeeded; Reset frees it.
        image->Reset();
        return ReportFailure(report, E_OUTOFMEMORY, "out of memory for the decoded pixels");
    }
    image->format = target;
    image->faces = faces;
    image->levels = levels;

    // The palette serves the conversion (palette sources) and is handed back for palette targets.
    PALETTEENTRY palette[256];
    if (decoded.palette) {
        std::memcpy(palette, decoded.palette, sizeof palette);
    } else {
        // Without a palette every entry is opaque white, so the conversion never reads unset
        // entries.
        std::memset(palette, 0xFF, sizeof palette);
    }
    if (FindFormatInfo(target).formatClass == FORMAT_CLASS_PALETTE) {
        std::memcpy(image->palette, palette, sizeof palette);
        image->hasPalette = true;
    }

    uint8_t* next = image->memory;
    uint32_t f = 0;
    for (const DecodedImage* face = &decoded; face; face = face->nextFace, ++f) {
        uint32_t k = 0;
        for (const DecodedImage* level = face; level && k < levels; level = level->nextMip, ++k) {
            PlainLevel& out = image->records[size_t(f) * levels + k];
            out.width = uint32_t(level->rect.right);
            out.height = uint32_t(level->rect.bottom);
            uint64_t bytes = 0;
            // The result needs no check: the same format and sides passed in the sizing pass.
            PlainLevelSize(target, out.width, out.height, &out.pitch, &bytes);
            out.bits = next;
            next += bytes;

            if (target == level->format) {
                // The decoder's own bytes, row by row (rows of blocks for DXT).
                const uint64_t rows = out.pitch ? bytes / out.pitch : 0;
                // The decoder's rows may be padded or shorter than the tight pitch. With a pitch
                // of 30 and source rows of 32, 30 bytes are copied; with source rows of 28, the
                // last 2 bytes are zeroed.
                const uint32_t copied = out.pitch < level->rowPitch ? out.pitch : level->rowPitch;
                for (uint64_t y = 0; y < rows; ++y) {
                    uint8_t* row = out.bits + size_t(y) * out.pitch;
                    std::memcpy(row, level->bits + size_t(y) * level->rowPitch, copied);
                    std::memset(row + copied, 0, out.pitch - copied);
                }
                continue;
            }
            BlitDesc dest{};
            dest.bits = out.bits;
            dest.format = target;
            dest.rowPitch = out.pitch;
            dest.width = out.width;
            dest.height = out.height;
            dest.depth = 1;
            dest.box = BlitBox{0, 0, LONG(out.width), LONG(out.height), 0, 1};
            dest.palette = palette;
            BlitDesc source{};
            source.bits = level->bits;
            source.format = level->format;
            source.rowPitch = level->rowPitch;
            source.width = out.width;
            source.height = out.height;
            source.depth = 1;
            // Both boxes cover the whole level at the same size, so nothing is resized and
            // FILTER_NONE is enough.
            source.box = dest.box;
            source.palette = palette;
            ConversionJob job{};
            job.dest = dest;
            job.source = source;
            job.filter = ParseFilter(FILTER_NONE);
            job.codecs = DxtCodecs();
            hr = Blit(job);
            if (FAILED(hr)) {
                char a[12], b[12];
                // Levels converted so far are dropped too, so the caller gets a complete image or
                // an empty one.
                image->Reset();
                // Blit gives E_FAIL both for a missing conversion and for lack of memory;
                // ConversionExists tells them apart for the message.
                if (hr == E_FAIL && !ConversionExists(level->format, target)) {
                    return ReportFailure(report, hr, "no conversion from %s to %s", FormatLabel(level->format, a),
                                         FormatLabel(target, b));
                }
                if (hr == E_FAIL) {
                    return ReportFailure(report, hr, "the conversion from %s to %s failed, most likely for want of "
                                         "memory", FormatLabel(level->format, a), FormatLabel(target, b));
                }
                return ReportFailure(report, hr, "level %u could not be converted", k);
            }
        }
    }
    return S_OK;
}

}  // namespace

HRESULT DecodeImageToPixels(const void* data, UINT size, uint32_t format, PlainImage* image,
                            const LoadOptions& options) noexcept {
    ResetReport(options.report);
    const HRESULT hr = DecodeToPixels(data, size, format, image, options.report, LimitsOf(options));
    if (options.report) options.report->result = hr;
    return hr;
}

HRESULT DecodeImageFileToPixels(const char* fileName, uint32_t format, PlainImage* image,
                                const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    ResetReport(report);
    // Declared before the decode so that the view outlives the decoded records, which may point
    // into it. The image holds its own copies, so it stays valid once the file is unmapped on
    // return.
    MappedFile file;
    HRESULT hr = MapForReport(&file, fileName, report);
    if (SUCCEEDED(hr)) hr = DecodeToPixels(file.data, file.size, format, image, report, LimitsOf(options));
    if (report) report->result = hr;
    return hr;
}

}  // namespace texload
