// JPEG files through libjpeg, from memory. libjpeg reports errors by calling error_exit, which
// here long-jumps back into DecodeGuarded; that function holds only plain data, and every
// structure with clean-up (JpegSession) lives in the caller's frame, so no destructor is ever
// skipped. No libjpeg message is ever shown or written.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/checked_math.h"
#include <texload/types.h>
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "decode/jpeg_rows.h"

namespace texload {
namespace {

// Real progressive files have a few dozen scans; a stream with thousands of tiny scans makes
// libjpeg re-run its whole-image passes for each one (a known denial-of-service pattern).
constexpr int MAX_SCANS = 1000;

// Arithmetic-coded data has no lower bound on its bits per block: a flat area costs almost
// nothing, and a segment that ends at a marker before its last block is legal (the decoder goes
// on from zero bits). So a few bytes with a large frame decode "successfully" into a huge image
// of zeros, touching memory and time for every row. The decoder allows the blocks that the
// entropy-coded data read so far can plausibly carry: a fixed allowance (a flat image of a few
// megapixels), and BLOCKS_PER_ARITHMETIC_BYTE for each byte, a thirty-second of a bit a block,
// where photographs spend a bit or more. A file whose blocks outrun its data stops there.
constexpr uint64_t FREE_ARITHMETIC_BLOCKS = uint64_t(1) << 17;
constexpr uint64_t BLOCKS_PER_ARITHMETIC_BYTE = 256;

// libjpeg's own memory (tables, row buffers and, for progressive and multi-scan files, the
// whole-image coefficient buffers): two-byte coefficients of up to four components for every
// pixel the budget allows, and a fixed allowance for everything else.
constexpr uint64_t JPEG_WORK_BYTES = uint64_t(32) << 20;
constexpr uint64_t JPEG_COEFFICIENT_BYTES_PER_PIXEL = 8;

struct JpegErrorManager {
    jpeg_error_mgr pub;  // first: libjpeg sees only this part
    std::jmp_buf recovery;
    HRESULT result;          // what DecodeGuarded returns after the long jump
    DecodedImage* image;     // where warnings are counted
    bool strict;             // a warning ends the decode
};

// The progress hook's account of arithmetic-coded data: the entropy-coded bytes read, and how
// far any scan has reached in each component (later scans revisit those rows at no new cost).
struct JpegProgress {
    jpeg_progress_mgr pub;  // first: libjpeg sees only this part
    int scan;               // input_scan_number of the scan being read
    size_t scanStart;       // file offset where its entropy-coded data begins
    uint64_t scanBytes;     // of it read so far
    uint64_t earlierBytes;  // of the scans before it
    JDIMENSION reachedRows[MAX_COMPONENTS];  // block rows of each component
};

struct JpegMemorySource {
    jpeg_source_mgr pub;  // first: libjpeg sees only this part
    const JOCTET* data;
    uint32_t size;
    boolean supplied;  // the whole file image has been handed to libjpeg
};

void SilentOutputMessage(j_common_ptr) {}

[[noreturn]] void FailWith(j_common_ptr cinfo, HRESULT result) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    err->result = result;
    std::longjmp(err->recovery, 1);
}

// libjpeg's own memory limit (or a failed allocation) is lack of memory; every other error is
// a file that cannot be decoded.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    const int code = cinfo->err->msg_code;
    FailWith(cinfo, code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? E_OUTOFMEMORY : E_FAIL);
}

// Level -1 is a warning: damaged data that libjpeg decodes through. Each is counted in the
// record's notes (when it has any) and the first one's text kept; under strict limits the first ends the decode. Trace
// messages (levels 0 and up) are dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    ++err->pub.num_warnings;
    DecodedImage* image = err->image;
    if (image->notes) {
        char text[JMSG_LENGTH_MAX];
        (*err->pub.format_message)(cinfo, text);
        NoteWarning(*image, "%s", text);
    }
    if (err->strict) FailWith(cinfo, ERR_INVALID_DATA);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The first call supplies the whole file. A second call means libjpeg wants data past the end
// of the file: handing it the file again from its first byte can make it loop for ever, and
// there is nothing else to give, so that is an error.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JpegMemorySource* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    if (src->supplied) ERREXIT(cinfo, JERR_INPUT_EOF);
    src->supplied = TRUE;
    src->pub.next_input_byte = src->data;
    src->pub.bytes_in_buffer = src->size;
    return TRUE;
}

// Skips never leave the file image: a skip past its end consumes what is left, and the next
// read then ends in FillInputBuffer's error.
void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    const size_t skip = size_t(count) < src->bytes_in_buffer ? size_t(count) : src->bytes_in_buffer;
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

// Called before each iMCU row of input while a multi-scan file is read, and before each output
// scanline. Stops streams with too many scans, and arithmetic-coded files whose blocks outrun
// their data (see FREE_ARITHMETIC_BLOCKS). Inside a scan input_iMCU_row counts its rows done;
// each is v_samp_factor block rows of every component in the scan.
void ProgressMonitor(j_common_ptr cinfo) {
    j_decompress_ptr dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > MAX_SCANS) FailWith(cinfo, E_FAIL);
    if (!dinfo->arith_code || dinfo->input_iMCU_row >= dinfo->total_iMCU_rows) return;
    JpegProgress* progress = reinterpret_cast<JpegProgress*>(dinfo->progress);
    const JpegMemorySource* src = reinterpret_cast<const JpegMemorySource*>(dinfo->src);
    const size_t offset = size_t(src->pub.next_input_byte - src->data);
    if (progress->scan != dinfo->input_scan_number) {
        progress->scan = dinfo->input_scan_number;
        progress->earlierBytes += progress->scanBytes;
        progress->scanStart = offset;
        progress->scanBytes = 0;
    }
    progress->scanBytes = offset - progress->scanStart;

    uint64_t reached = 0;
    for (int i = 0; i < dinfo->comps_in_scan; ++i) {
        const jpeg_component_info* component = dinfo->cur_comp_info[i];
        JDIMENSION& rows = progress->reachedRows[component->component_index];
        const JDIMENSION now = dinfo->input_iMCU_row * JDIMENSION(component->v_samp_factor);
        if (now > rows) rows = now;
    }
    for (int c = 0; c < dinfo->num_components; ++c)
        reached += uint64_t(progress->reachedRows[c]) * dinfo->comp_info[c].width_in_blocks;
    const uint64_t bytes = progress->earlierBytes + progress->scanBytes;
    if (reached > FREE_ARITHMETIC_BLOCKS + BLOCKS_PER_ARITHMETIC_BYTE * bytes) FailWith(cinfo, E_FAIL);
}

// Samples red, green, blue to the bytes of X8R8G8B8 pixels: blue, green, red, 0.
void RgbToBgrxScalar(const JSAMPLE* in, uint8_t* out, uint32_t from, uint32_t width) noexcept {
    for (uint32_t x = from; x < width; ++x) {
        out[4 * x + 0] = in[3 * x + 2];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x + 0];
        out[4 * x + 3] = 0;
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same, four pixels a shuffle. Each group reads 16 bytes from its first sample, so groups
// run while 6 pixels remain (18 bytes); the rest go through the loop above.
__attribute__((target("ssse3"))) uint32_t RgbToBgrxShuffled(const JSAMPLE* in, uint8_t* out,
                                                            uint32_t width) noexcept {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    uint32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(x)), _mm_shuffle_epi8(samples, order));
    }
    return x;
}
#endif

void RgbToBgrx(const JSAMPLE* in, uint8_t* out, uint32_t width) noexcept {
    uint32_t x = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (__builtin_cpu_supports("ssse3")) x = RgbToBgrxShuffled(in, out, width);
#endif
    RgbToBgrxScalar(in, out, x, width);
}

// Memory the file cannot fill is never allocated: libjpeg allocates whole-image coefficient
// buffers for progressive and multi-scan files in jpeg_start_decompress, and the output follows.
// In a Huffman-coded stream every 8x8 block of every component costs at least one bit, the
// Huffman code of its DC coefficient (in a sequential scan, or the first DC scan of a progressive
// file), so size bytes hold at most 8 x size blocks. Arithmetic coding has no such bound: it
// spends a small fraction of a bit on a block of a flat area. Those files are bounded by the
// pixel budget and libjpeg's memory limit, and their buffers, allocated but not yet touched,
// are kept from filling up with zeros the data never held by ProgressMonitor.
bool DataCanHoldImage(const jpeg_decompress_struct& cinfo, uint32_t size) noexcept {
    if (cinfo.arith_code) return true;
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        blocks += uint64_t(component.width_in_blocks) * component.height_in_blocks;
    }
    return blocks <= uint64_t(size) * 8;
}

// Everything with clean-up, outside the frame that setjmp guards. Zero-initialised, so
// destroying it is safe whether or not jpeg_create_decompress ran or finished.
struct JpegSession {
    JpegSession() = default;
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;
    ~JpegSession() { jpeg_destroy_decompress(&cinfo); }  // frees the source and sample buffer too

    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    JpegProgress progress{};
};

// What a guarded function returns after libjpeg's long jump: for a file that cannot be
// decoded, libjpeg's own words become the reason.
HRESULT GuardedFailure(JpegSession& session, DecodedImage& image) noexcept {
    if (session.err.result == E_FAIL) {
        char message[JMSG_LENGTH_MAX];
        (*session.cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&session.cinfo), message);
        return Refuse(image, E_FAIL, "%s", message);
    }
    return session.err.result;
}

// Copies width pixels of 4 bytes from `from` to `to` with the fourth byte of each set to 0 (the
// filler of X8R8G8B8). from may equal to.
void CopyClearingFiller(const uint8_t* from, uint8_t* to, uint32_t width) noexcept {
    uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * size_t(x)), _mm_and_si128(v, keep));
    }
#endif
    for (; x < width; ++x) {
        std::memmove(to + 4 * size_t(x), from + 4 * size_t(x), 3);
        to[4 * size_t(x) + 3] = 0;
    }
}

// The libjpeg calls up to the frame header, each of which can end in error_exit: the session
// and its memory source, the header and the checks on it, and libjpeg's memory limit. Plain
// data only in this frame: the long jump back to the setjmp must not skip any destructor.
HRESULT OpenGuarded(JpegSession& session, DecodedImage& image, const uint8_t* data, uint32_t size,
                    uint64_t maxPixels) noexcept {
    jpeg_decompress_struct* cinfo = &session.cinfo;
    if (setjmp(session.err.recovery)) return GuardedFailure(session, image);

    jpeg_create_decompress(cinfo);
    cinfo->progress = &session.progress.pub;

    JpegMemorySource* src = static_cast<JpegMemorySource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.next_input_byte = nullptr;  // the first read calls FillInputBuffer
    src->pub.bytes_in_buffer = 0;
    src->data = data;
    src->size = size;
    src->supplied = FALSE;
    cinfo->src = &src->pub;

    // A stream without SOI, or holding tables only, ends in error_exit.
    jpeg_read_header(cinfo, TRUE);
    if (!DataCanHoldImage(*cinfo, size)) {
        return Refuse(image, E_FAIL, "a %ux%u image cannot fit in a file of %u bytes", unsigned(cinfo->image_width),
                      unsigned(cinfo->image_height), size);
    }
    // No scaling: the output has the frame's size.
    if (uint64_t(cinfo->image_width) * cinfo->image_height > maxPixels) return E_OUTOFMEMORY;
    uint64_t memoryLimit = JPEG_WORK_BYTES;
    if (maxPixels <= (uint64_t(LONG_MAX) - memoryLimit) / JPEG_COEFFICIENT_BYTES_PER_PIXEL) {
        memoryLimit += maxPixels * JPEG_COEFFICIENT_BYTES_PER_PIXEL;
    } else {
        memoryLimit = uint64_t(LONG_MAX);
    }
    cinfo->mem->max_memory_to_use = long(memoryLimit);
    return S_OK;
}

// The rest of the plain decode, after OpenGuarded: every decompression parameter at libjpeg's
// defaults, rows converted one at a time into the record's own memory. Plain data only.
HRESULT DecodeGuarded(JpegSession& session, DecodedImage& image) noexcept {
    jpeg_decompress_struct* cinfo = &session.cinfo;
    if (setjmp(session.err.recovery)) return GuardedFailure(session, image);
    jpeg_start_decompress(cinfo);

    const uint32_t width = cinfo->output_width;
    const uint32_t height = cinfo->output_height;
    uint64_t rowPitch = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (cinfo->output_components == 1) {
        format = D3DFMT_L8;
        rowPitch = width;
    } else if (cinfo->output_components == 3) {
        format = D3DFMT_X8R8G8B8;
        rowPitch = uint64_t(width) * 4;
    } else {
        return Refuse(image, E_FAIL, "%s is not supported",  // CMYK and YCCK
                      cinfo->jpeg_color_space == JCS_YCCK ? "YCCK" : "CMYK");
    }
    uint64_t bytes = 0;
    if (!FitsU32(rowPitch) || !CheckedMul(rowPitch, uint64_t(height), &bytes) || bytes > SIZE_MAX)
        return E_FAIL;

    image.format = format;
    image.rowPitch = uint32_t(rowPitch);
    image.rect = RECT{0, 0, LONG(width), LONG(height)};
    // Owned by the record from here on, so a long jump out of a later scanline leaves it for the
    // record's emptying.
    image.bits = static_cast<uint8_t*>(Allocate(size_t(bytes)));
    if (!image.bits) return E_OUTOFMEMORY;
    image.ownsBits = 1;

    const uint32_t samplesPerRow = width * uint32_t(cinfo->output_components);
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 samplesPerRow, 1);
    if (!row) return E_OUTOFMEMORY;

    while (cinfo->output_scanline < height) {
        uint8_t* out = image.bits + size_t(cinfo->output_scanline) * size_t(rowPitch);
        // Our source never suspends, so no rows means libjpeg can make no progress.
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return E_FAIL;
        if (format == D3DFMT_L8) {
            std::memcpy(out, row[0], width);
        } else {
            RgbToBgrx(row[0], out, width);
        }
    }
    jpeg_finish_decompress(cinfo);
    return S_OK;
}

// Rows handed to libjpeg per call; it fills as many as its current row group holds.
constexpr int ROWS_PER_READ = 16;

// Rows of scratch for the decode, at addresses 8 bytes past a multiple of 64: libjpeg-turbo's
// vector colour conversion writes rows aligned to its vectors (16 or 32 bytes) with
// non-temporal stores, which send them past the cache, so that whatever reads them next (the
// filler pass, the mip chain) reads them from memory again. Misaligned rows are stored through
// the cache.
struct ScratchRows {
    uint8_t* bits = nullptr;  // null: libjpeg writes into the caller's rows
    size_t pitch = 0;
    uint32_t count = 0;
};

// The decode into caller rows, after OpenGuarded: libjpeg writes blue, green, red and a filler
// byte of 0xFF (or grey samples), into scratch rows when there are some and straight into the
// rows when not. For X8R8G8B8 the filler becomes 0, as the plain decode writes it, while the
// rows just written are still in cache. Plain data only.
HRESULT DecodeRowsGuarded(JpegSession& session, DecodedImage& image, uint8_t* rows, uint32_t pitch,
                          uint32_t format, const ScratchRows& scratch, const JpegRowsDone* progress) noexcept {
    jpeg_decompress_struct* cinfo = &session.cinfo;
    if (setjmp(session.err.recovery)) return GuardedFailure(session, image);
    const int components = format == D3DFMT_L8 ? 1 : 4;
    cinfo->out_color_space = format == D3DFMT_L8 ? JCS_GRAYSCALE
                             : format == D3DFMT_A8R8G8B8 ? JCS_EXT_BGRA : JCS_EXT_BGRX;
    jpeg_start_decompress(cinfo);
    const uint32_t width = cinfo->output_width;
    const uint32_t height = cinfo->output_height;
    const size_t rowBytes = size_t(width) * unsigned(components);
    if (cinfo->output_components != components || rowBytes > pitch) return E_FAIL;
    const bool staged = scratch.bits && scratch.pitch >= rowBytes;
    const uint32_t perRead = staged ? std::min<uint32_t>(scratch.count, ROWS_PER_READ) : ROWS_PER_READ;

    JSAMPROW pointers[ROWS_PER_READ];
    while (cinfo->output_scanline < height) {
        const uint32_t first = cinfo->output_scanline;
        const uint32_t wanted = std::min(height - first, perRead);
        for (uint32_t i = 0; i < wanted; ++i)
            pointers[i] = staged ? scratch.bits + i * scratch.pitch : rows + size_t(first + i) * pitch;
        const JDIMENSION got = jpeg_read_scanlines(cinfo, pointers, wanted);
        // Our source never suspends, so no rows means libjpeg can make no progress.
        if (got == 0) return E_FAIL;
        for (JDIMENSION i = 0; i < got; ++i) {
            uint8_t* row = rows + size_t(first + i) * pitch;
            if (format == D3DFMT_X8R8G8B8)
                CopyClearingFiller(pointers[i], row, width);
            else if (staged)
                std::memcpy(row, pointers[i], rowBytes);
        }
        if (progress) progress->rowsDone(progress->context, first + got);
    }
    jpeg_finish_decompress(cinfo);
    return S_OK;
}

// The session's set-up before any libjpeg call: silent messages, warnings into record, the
// progress hook.
void PrepareSession(JpegSession& session, DecodedImage& record, const DecodeOptions& limits) noexcept {
    session.cinfo.err = jpeg_std_error(&session.err.pub);
    session.err.pub.error_exit = ErrorExit;
    session.err.pub.emit_message = EmitMessage;
    // Warnings and trace messages stay silent for the whole decode, not only the header.
    session.err.pub.output_message = SilentOutputMessage;
    session.err.result = E_FAIL;
    session.err.image = &record;
    session.err.strict = limits.strict;
    session.progress.pub.progress_monitor = ProgressMonitor;
    session.progress.scan = -1;  // no scan read yet
}

// Every JPEG stream starts with SOI (0xFF 0xD8); checking first keeps libjpeg from ever being
// handed an empty or one-byte buffer, and spares its set-up for the other formats.
bool StartsWithSoi(const uint8_t* bytes, uint32_t size) noexcept {
    return size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

}  // namespace

HRESULT DecodeJpeg(DecodedImage& image, const void* data, uint32_t size) noexcept {
    return DecodeJpeg(image, data, size, DecodeOptions());
}

HRESULT DecodeJpeg(DecodedImage& image, const void* data, uint32_t size, const DecodeOptions& limits) noexcept {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!StartsWithSoi(bytes, size)) return E_FAIL;

    JpegSession session;
    PrepareSession(session, image, limits);
    const HRESULT hr = OpenGuarded(session, image, bytes, size, limits.maxPixels);
    if (FAILED(hr)) return hr;
    return DecodeGuarded(session, image);
}

// The session of a decode into rows, with the record that carries its notes.
struct JpegRowSession {
    JpegSession session;
    DecodedImage record;
    bool opened = false;
};

JpegRowDecoder::~JpegRowDecoder() {
    if (session_) session_->record.notes = nullptr;
    Delete(session_);
}

HRESULT JpegRowDecoder::ReadHeader(const void* data, uint32_t size, const DecodeOptions& limits, DecodeNotes* notes,
                                   JpegFrame* frame) noexcept {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (session_ || !frame || !StartsWithSoi(bytes, size)) return E_FAIL;
    session_ = New<JpegRowSession>();
    if (!session_) return E_OUTOFMEMORY;
    session_->record.notes = notes;
    PrepareSession(session_->session, session_->record, limits);
    const HRESULT hr = OpenGuarded(session_->session, session_->record, bytes, size, limits.maxPixels);
    if (FAILED(hr)) return hr;
    // Only the colour spaces whose default output the plain decode keeps: grey samples, and
    // red, green, blue from YCbCr or RGB files.
    const jpeg_decompress_struct& cinfo = session_->session.cinfo;
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
        frame->format = D3DFMT_L8;
    } else if (cinfo.out_color_space == JCS_RGB) {
        frame->format = D3DFMT_X8R8G8B8;
    } else {
        return E_FAIL;
    }
    frame->width = cinfo.image_width;
    frame->height = cinfo.image_height;
    session_->opened = true;
    return S_OK;
}

HRESULT JpegRowDecoder::DecodeRows(uint8_t* rows, uint32_t pitch, uint32_t format,
                                   const JpegRowsDone* progress) noexcept {
    if (!session_ || !session_->opened || !rows) return E_FAIL;
    session_->opened = false;  // one decode per header
    const bool grey = session_->session.cinfo.out_color_space == JCS_GRAYSCALE;
    const bool fits = grey ? format == D3DFMT_L8 : format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
    if (!fits) return E_FAIL;
    // Scratch for up to ROWS_PER_READ rows of at most 256 KiB in all, one row at least, where
    // the rows are read again as soon as they are written (the X8R8G8B8 filler, the listener's
    // work on them); otherwise, or without it, libjpeg writes into the rows themselves.
    const bool readAgain = format == D3DFMT_X8R8G8B8 || progress;
    const size_t rowBytes = size_t(session_->session.cinfo.image_width) * (grey ? 1 : 4);
    const size_t count = std::max<size_t>(1, std::min<size_t>(ROWS_PER_READ, (size_t(256) << 10) / (rowBytes + 1)));
    const size_t scratchPitch = (rowBytes + 63) & ~size_t(63);
    Buffer<uint8_t> memory;
    ScratchRows scratch;
    if (readAgain && rowBytes <= size_t(pitch) && memory.Allocate(count * scratchPitch + 64)) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory.get());
        scratch.bits = memory.get() + (((start + 63) & ~uintptr_t(63)) - start) + 8;
        scratch.pitch = scratchPitch;
        scratch.count = uint32_t(count);
    }
    return DecodeRowsGuarded(session_->session, session_->record, rows, pitch, format, scratch, progress);
}

}  // namespace texload
