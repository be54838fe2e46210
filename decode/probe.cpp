// The header probe: the facts of an image file from its header alone. Each format reads its
// fixed header from the first bytes of the file; PNG walks the chunk headers up to the first
// image data chunk, JPEG runs libjpeg's header reader, fed a few kilobytes at a time. No
// pixels are decoded, so the cost does not grow with the image.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "core/bytes.h"
#include "core/checked_math.h"
#include <texload/d3d8types.h>
#include <texload/formats.h>
#include "decode/dds.h"
#include "decode/decoded_image.h"
#include "pixel/format_table.h"

namespace texload {
namespace {

// Enough for every fixed header, a PPM header with comments, and the first PNG chunks.
constexpr uint32_t HEAD_BYTES = 4096;
// libjpeg is fed this much at a time.
constexpr uint32_t JPEG_CHUNK_BYTES = 4096;
// A PNG with more chunks than this before its image data is not probed further.
constexpr uint32_t MAX_PNG_CHUNKS = 4096;

// The first bytes of the file, read once by ProbeImage and shared by the probes in turn. Only the
// first size bytes are set, so a probe has to compare size before it indexes.
struct Head {
    uint8_t bytes[HEAD_BYTES];
    uint32_t size;
};

// PNG stores its integers high byte first. Each byte is widened before the shift, because a byte
// of 0x80 or more shifted left by 24 would overflow a signed int.
uint32_t LoadBE32(const uint8_t* p) noexcept {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool HasAlpha(uint32_t format) noexcept { return FindFormatInfo(format).alphaBits != 0; }

// Describes a single image with one level and one face, so a probe with other facts must overwrite
// them after this call, as ProbeDds does. Each probe calls it only once its checks have passed, so
// a probe that fails leaves the record untouched.
void Fill(ImageProbe* probe, const char* container, uint32_t width, uint32_t height, uint32_t format,
          uint64_t bytes) noexcept {
    probe->container = container;
    probe->width = width;
    probe->height = height;
    probe->levels = 1;
    probe->faces = 1;
    probe->format = format;
    probe->hasAlpha = HasAlpha(format);
    probe->decodedBytes = bytes;
}

// ------------------------------------------------------------------------------ BMP and DIB

HRESULT ProbeDib(const uint8_t* bytes, uint32_t size, uint64_t fileSize, const char* container, ImageProbe* probe,
                 DecodedImage& notes) noexcept {
    DibHeader h;
    // size bounds the bytes at hand and fileSize the whole file: the head may hold far less than
    // the pixel data the header describes.
    const HRESULT read = ReadDibHeader(notes, bytes, size, fileSize, &h);
    if (FAILED(read)) return read;
    // A palettized image also counts a full table of 256 four-byte entries: a row pitch of 100 and
    // 50 rows give 5000 + 1024 = 6024 bytes.
    Fill(probe, container, h.width, h.height, h.format,
         h.rowPitch * h.height + (h.palettized ? 256 * sizeof(PALETTEENTRY) : 0));
    return S_OK;
}

HRESULT ProbeBmp(const Head& head, const ProbeReader& reader, ImageProbe* probe, DecodedImage& notes) noexcept {
    const uint64_t fileSize = reader.size;
    const uint8_t* b = head.bytes;
    // The length test comes first, so the loads stay inside the head and neither subtraction of 14
    // below can wrap. The size declared at offset 2 may be smaller than the file but not larger.
    if (head.size < 14 || LoadLE16(b) != 0x4D42 || LoadLE32(b + 2) > fileSize) return E_FAIL;
    // Both sizes drop by the 14 bytes of the file header, so ProbeDib sees the same layout as for
    // a bare DIB.
    return ProbeDib(b + 14, head.size - 14, fileSize - 14, "BMP", probe, notes);
}

// ------------------------------------------------------------------------------ PPM

bool NextHeaderNumber(ByteReader& in, uint32_t* value) noexcept {
    uint8_t c = 0;
    for (;;) {
        if (!in.U8(&c)) return false;
        // The range from tab to carriage return, codes 9 to 13, also covers line feed, vertical
        // tab and form feed.
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        if (c != '#') break;
        do {
            if (!in.U8(&c)) return false;
        } while (c != '\n');
    }
    uint64_t v = 0;
    for (;;) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Tested after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // cannot wrap in 64 bits. 4294967296 is refused at its tenth digit.
        if (v > 0xFFFFFFFFu) return false;
        if (in.Remaining() == 0) break;
        // The next byte is only looked at, so the separator stays unread. Anything else is taken
        // as part of the number and must pass the digit test: "12#" fails.
        const uint8_t next = *in.Current();
        if (next == ' ' || (next >= '\t' && next <= '\r')) break;
        in.U8(&c);
    }
    *value = uint32_t(v);
    return true;
}

HRESULT ProbePpm(const Head& head, const ProbeReader& reader, ImageProbe* probe, DecodedImage& notes) noexcept {
    const uint64_t fileSize = reader.size;
    ByteReader in(head.bytes, head.size);
    const uint8_t* magic = nullptr;
    if (!in.Bytes(2, &magic) || magic[0] != 'P' || (magic[1] != '3' && magic[1] != '6')) return E_FAIL;
    const bool raw = magic[1] == '6';
    uint32_t width = 0, height = 0, maxValue = 0;
    if (!NextHeaderNumber(in, &width) || width == 0) return Refuse(notes, E_FAIL, "no width in the header");
    if (!NextHeaderNumber(in, &height) || height == 0) return Refuse(notes, E_FAIL, "no height in the header");
    if (!NextHeaderNumber(in, &maxValue) || maxValue == 0) {
        return Refuse(notes, E_FAIL, "no maximum value in the header");
    }
    if (raw && maxValue > 255) return Refuse(notes, E_FAIL, "16-bit samples are not supported");
    const uint64_t pixels = uint64_t(width) * height;
    // Dividing the file size avoids a product that could wrap. A raw 100x100 image needs a file of
    // at least 30000 bytes. The header bytes are counted too, so this bound is slightly looser
    // than the decoder's, which divides only what remains after the height.
    if (pixels > fileSize / (raw ? 3 : 6)) {
        return Refuse(notes, E_FAIL, "a %ux%u image cannot fit in a file of %llu bytes", width, height,
                      static_cast<unsigned long long>(fileSize));
    }
    Fill(probe, "PPM", width, height, D3DFMT_X8R8G8B8, pixels * 4);
    return S_OK;
}

// ------------------------------------------------------------------------------ DDS

HRESULT ProbeDds(const Head& head, const ProbeReader& reader, ImageProbe* probe, DecodedImage& notes) noexcept {
    const uint64_t fileSize = reader.size;
    DdsHeaderFacts facts{};
    const HRESULT parsed = ReadDdsHeader(notes, head.bytes, uint32_t(head.size), &facts, true);
    if (FAILED(parsed)) return parsed;
    // Stored bytes (which the file must hold) and decoded bytes (what the record holds: the same,
    // unless the levels are rewritten into a table format).
    uint64_t faceBytes = 0, bytes = 0, faceDecoded = 0, decoded = 0;
    uint32_t w = facts.width, h = facts.height, d = facts.depth;
    // The level count is bounded by the file alone; once the levels shrink to 1x1 each costs
    // the same, so the sum is finished by multiplication rather than a walk of every level.
    uint32_t k = 0;
    // Sums the levels of one face, stored and decoded side by side. For 4x4 with 5 levels it
    // visits 4x4, 2x2 and 1x1 and breaks with k = 2.
    for (; k < facts.levels; ++k) {
        uint64_t slice = 0;
        if (!DdsStoredLevelBytes(facts, w, h, &slice) || !CheckedMul<uint64_t>(slice, d, &bytes) ||
            !CheckedAdd<uint64_t>(faceBytes, bytes, &faceBytes))
            return Refuse(notes, E_FAIL, "a level too large");
        decoded = FormatRowBytes(facts.format, w) * FormatRowCount(facts.format, h) * d;
        faceDecoded += decoded;
        // Leaves before k advances, so bytes and decoded still hold the cost of this 1x1 level for
        // the multiplication below.
        if (w <= 1 && h <= 1 && d <= 1) break;
        // Each side halves, rounding down, and stays at 1 once there: 5 becomes 2, then 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    // True only after the break. In the 4x4 example with 5 levels, 5 - 2 - 1 = 2 more levels are
    // added at the 1x1 cost; a break on the last level adds none.
    if (k < facts.levels) {
        faceBytes += uint64_t(facts.levels - k - 1) * bytes;
        faceDecoded += uint64_t(facts.levels - k - 1) * decoded;
    }
    uint64_t total = 0, totalDecoded = 0;
    if (!CheckedMul<uint64_t>(faceBytes, facts.faces, &total) || total > fileSize - facts.dataOffset) {
        return Refuse(notes, E_FAIL, "the file holds %llu bytes of the %llu its levels need",
                      static_cast<unsigned long long>(fileSize - facts.dataOffset), static_cast<unsigned long long>(total));
    }
    CheckedMul<uint64_t>(faceDecoded, facts.faces, &totalDecoded);  // at most 4 bytes a pixel the file holds
    Fill(probe, "DDS", facts.width, facts.height, facts.format, totalDecoded);
    // These replace the single level and face that Fill has just written, so they must come after
    // it.
    probe->levels = facts.levels;
    probe->faces = facts.faces;
    probe->depth = facts.depth;
    probe->volume = facts.volume;
    return S_OK;
}

// ------------------------------------------------------------------------------ TGA

HRESULT ProbeTga(const Head& head, const ProbeReader& reader, ImageProbe* probe, DecodedImage& notes) noexcept {
    TgaHeader t;
    const HRESULT read = ReadTgaHeader(notes, head.bytes, head.size, reader.size, &t);
    if (FAILED(read)) return read;
    // The decoder allocates all 256 palette entries however short the colour map is, hence a fixed
    // 1024 bytes: a 64x64 mapped image counts 4096 + 1024 = 5120.
    Fill(probe, "TGA", t.width, t.height, t.format, t.imageBytes + (t.format == D3DFMT_P8 ? 1024 : 0));
    // The alpha of a mapped image lies in its palette entries, not in the pixel format. Entries of
    // 32 bits carry an alpha byte and those of 16 bits an alpha bit; the decoder makes 15-bit and
    // 24-bit entries opaque.
    if (t.format == D3DFMT_P8) probe->hasAlpha = t.entrySize == 32 || t.entrySize == 16;
    return S_OK;
}

// ------------------------------------------------------------------------------ PNG

bool ReadAt(const ProbeReader& reader, uint64_t offset, void* out, uint32_t bytes) noexcept {
    // The offset is tested first so that the subtraction cannot wrap, and the reader is called
    // only for ranges inside the file. With 105 bytes, a read of 8 at offset 100 fails because
    // only 5 remain.
    return offset <= reader.size && bytes <= reader.size - offset && reader.read(reader.context, offset, out, bytes);
}

HRESULT ProbePng(const Head& head, const ProbeReader& reader, ImageProbe* probe, DecodedImage& notes) noexcept {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const uint8_t* b = head.bytes;
    if (head.size < 8 || std::memcmp(b, SIGNATURE, 8) != 0) return E_FAIL;
    // 33 bytes are the signature (8) and the whole IHDR chunk: length (4), type (4), data (13) and
    // checksum (4). The checksum is not verified.
    if (head.size < 33 || LoadBE32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) {
        return Refuse(notes, E_FAIL, "IHDR: missing");
    }
    const uint32_t width = LoadBE32(b + 16), height = LoadBE32(b + 20);
    const uint8_t bitDepth = b[24], colorType = b[25];
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return Refuse(notes, E_FAIL, "IHDR: invalid image size %ux%u", width, height);
    }
    // channels counts the bytes of a decoded pixel, not the samples stored: true colour has three
    // samples in the file but takes four bytes here.
    uint32_t format = 0, channels = 0;
    switch (colorType) {
    case 0: format = D3DFMT_L8; channels = 1; break;
    case 2: format = D3DFMT_X8R8G8B8; channels = 4; break;
    case 3: format = D3DFMT_P8; channels = 1; break;
    case 4: format = D3DFMT_A8L8; channels = 2; break;
    case 6: format = D3DFMT_A8R8G8B8; channels = 4; break;
    default: return Refuse(notes, E_FAIL, "IHDR: invalid colour type %u", unsigned(colorType));
    }
    const bool depthValid = bitDepth == 8 || (bitDepth == 16 && colorType != 3) ||
                            ((bitDepth == 1 || bitDepth == 2 || bitDepth == 4) && (colorType == 0 || colorType == 3));
    if (!depthValid) {
        return Refuse(notes, E_FAIL, "IHDR: invalid bit depth %u for colour type %u", unsigned(bitDepth),
                      unsigned(colorType));
    }

    // As the decoder: the image data, inflated, cannot exceed what the file's size allows.
    constexpr uint64_t SAMPLES[] = {1, 0, 3, 1, 2, 0, 4};  // samples of a pixel, by colour type
    uint64_t pixelBits = 0;
    // Deflate expands data by at most about 1032 to 1, and each row adds one filter byte. A
    // 1000x1000 true-colour image of 8 bits inflates to 3001000 bytes, so it needs a file of at
    // least 2908. The switch above has already limited colorType to valid indices of SAMPLES.
    if (!CheckedMul3(width, height, SAMPLES[colorType] * bitDepth, &pixelBits) ||
        pixelBits / 8 + height > 1032 * reader.size) {
        return Refuse(notes, E_FAIL, "a %ux%u image cannot fit in a file of %llu bytes", width, height,
                      static_cast<unsigned long long>(reader.size));
    }

    // The chunks before the image data: only tRNS changes the facts (alpha).
    bool transparency = false;
    uint64_t offset = 33;
    // The loop has no condition of its own: it ends at IDAT, at IEND, at a failed read or at the
    // chunk limit. That limit bounds the number of reads when a file is packed with tiny chunks.
    for (uint32_t n = 0;; ++n) {
        uint8_t chunk[8];
        if (n == MAX_PNG_CHUNKS || !ReadAt(reader, offset, chunk, 8)) {
            return Refuse(notes, E_FAIL, "the file ends before the image data starts");
        }
        const uint32_t length = LoadBE32(chunk);
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) break;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return Refuse(notes, E_FAIL, "no image data");
        if (std::memcmp(chunk + 4, "tRNS", 4) == 0) transparency = true;
        // Steps over length, type and checksum (12 bytes) plus the data, which is never read. The
        // sum is in 64 bits, so a length near 2^32 moves past the end of the file and the next
        // ReadAt fails instead of wrapping back.
        offset += 12 + uint64_t(length);
    }
    // Transparency gives grey a second byte per pixel. True colour already takes four, so only its
    // format changes in the next line.
    if (transparency && format == D3DFMT_L8) format = D3DFMT_A8L8, channels = 2;
    if (transparency && format == D3DFMT_X8R8G8B8) format = D3DFMT_A8R8G8B8;
    Fill(probe, "PNG", width, height, format,
         uint64_t(width) * channels * height + (format == D3DFMT_P8 ? 256 * sizeof(PALETTEENTRY) : 0));
    // Fill derives alpha from the format, but a palettized image has it in the palette, so the
    // tRNS result must be written afterwards.
    if (format == D3DFMT_P8) probe->hasAlpha = transparency;
    return S_OK;
}

// ------------------------------------------------------------------------------ JPEG

struct ProbeJpegSource {
    // Must stay the first member: the callbacks get a pointer to pub from libjpeg and cast it back
    // to the whole structure.
    jpeg_source_mgr pub;
    const ProbeReader* reader;
    // The file position of the next read, which is already past the bytes still waiting in buffer.
    uint64_t offset;
    JOCTET buffer[JPEG_CHUNK_BYTES];
};

// pub comes first here as well, so that ProbeErrorExit can reach recovery from the error manager's
// pointer.
struct ProbeJpegError {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

// Nothing to prepare: the source starts zeroed, and with no bytes in the buffer libjpeg asks
// ProbeFillInput for the first ones.
void ProbeInitSource(j_decompress_ptr) {}
void ProbeTermSource(j_decompress_ptr) {}

// The end of the file gives an end-of-image marker, so a header cut short ends in an error.
boolean ProbeFillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<ProbeJpegSource*>(cinfo->src);
    const ProbeReader& reader = *src->reader;
    // A skip can move offset past the end of the file; that counts as nothing left rather than
    // wrapping to a huge size.
    const uint64_t left = src->offset < reader.size ? reader.size - src->offset : 0;
    const uint32_t n = left < JPEG_CHUNK_BYTES ? uint32_t(left) : JPEG_CHUNK_BYTES;
    // A failed read is handled like the end of the file. Returning FALSE would instead tell
    // libjpeg to suspend and wait for more data.
    if (n == 0 || !reader.read(reader.context, src->offset, src->buffer, n)) {
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->offset += n;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    return TRUE;
}

// With 100 bytes buffered, a skip of 5000 moves the file offset on by 4900 and empties the buffer,
// which makes libjpeg call ProbeFillInput at the new position. Large metadata segments therefore
// cost no reads.
void ProbeSkipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<ProbeJpegSource*>(cinfo->src);
    if (count <= 0) return;
    const size_t skip = size_t(count);
    if (skip <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += skip;
        src->pub.bytes_in_buffer -= skip;
        return;
    }
    // Past the buffer: move the file offset instead of reading what is skipped.
    src->offset += skip - src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = src->buffer;
}

// libjpeg requires that error_exit does not return, so control jumps to the setjmp in
// ProbeJpegGuarded.
void ProbeErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ProbeJpegError*>(cinfo->err)->recovery, 1); }
// Replaces the default handler, which prints messages to stderr.
void ProbeSilent(j_common_ptr) {}

// Lives in ProbeJpeg's frame, outside the one that longjmp returns to, so the destructor releases
// libjpeg's memory on success and on error alike. It cannot be copied because cinfo points at err
// and src of the same object.
struct ProbeJpegSession {
    ProbeJpegSession() = default;
    ProbeJpegSession(const ProbeJpegSession&) = delete;
    ProbeJpegSession& operator=(const ProbeJpegSession&) = delete;
    ~ProbeJpegSession() { jpeg_destroy_decompress(&cinfo); }
    jpeg_decompress_struct cinfo{};
    ProbeJpegError err{};
    ProbeJpegSource src{};
};

// The libjpeg calls that can end in error_exit; plain data only in this frame.
HRESULT ProbeJpegGuarded(ProbeJpegSession& s, const ProbeReader& reader, ImageProbe* probe,
                         DecodedImage& notes) noexcept {
    jpeg_decompress_struct* cinfo = &s.cinfo;
    // Set before the first libjpeg call, since creating the decompressor can already fail. It
    // yields 0 here and 1 when ProbeErrorExit jumps back.
    if (setjmp(s.err.recovery)) {
        char message[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(reinterpret_cast<j_common_ptr>(cinfo), message);
        return Refuse(notes, E_FAIL, "%s", message);
    }
    // This call clears the structure except for its error manager, so err is set before it and the
    // source only after it.
    jpeg_create_decompress(cinfo);
    s.src.pub.init_source = ProbeInitSource;
    s.src.pub.fill_input_buffer = ProbeFillInput;
    s.src.pub.skip_input_data = ProbeSkipInput;
    s.src.pub.resync_to_restart = jpeg_resync_to_restart;
    s.src.pub.term_source = ProbeTermSource;
    s.src.reader = &reader;
    cinfo->src = &s.src.pub;
    // TRUE makes a file that holds tables but no image an error, so a return from here means the
    // size and components are known.
    jpeg_read_header(cinfo, TRUE);
    const J_COLOR_SPACE space = cinfo->jpeg_color_space;
    // Tested before the component count, so that these four-component files get a reason that
    // names their colour space.
    if (space == JCS_CMYK || space == JCS_YCCK) {
        return Refuse(notes, E_FAIL, "%s is not supported", space == JCS_YCCK ? "YCCK" : "CMYK");
    }
    if (cinfo->num_components != 1 && cinfo->num_components != 3) {
        return Refuse(notes, E_FAIL, "%d colour components are not supported", cinfo->num_components);
    }
    const bool grey = cinfo->num_components == 1;
    const uint64_t pixels = uint64_t(cinfo->image_width) * cinfo->image_height;
    Fill(probe, "JPEG", cinfo->image_width, cinfo->image_height, grey ? D3DFMT_L8 : D3DFMT_X8R8G8B8,
         pixels * (grey ? 1 : 4));
    return S_OK;
}

HRESULT ProbeJpeg(const Head& head, const ProbeReader& reader, ImageProbe* probe, DecodedImage& notes) noexcept {
    if (head.size < 2 || head.bytes[0] != 0xFF || head.bytes[1] != 0xD8) return E_FAIL;
    ProbeJpegSession session;
    // Fills in the default handlers, so the two replacements below have to follow it.
    session.cinfo.err = jpeg_std_error(&session.err.pub);
    session.err.pub.error_exit = ProbeErrorExit;
    session.err.pub.output_message = ProbeSilent;
    return ProbeJpegGuarded(session, reader, probe, notes);
}

HRESULT ProbeBareDib(const Head& head, const ProbeReader& reader, ImageProbe* probe, DecodedImage& notes) noexcept {
    return ProbeDib(head.bytes, head.size, reader.size, "DIB", probe, notes);
}

using Probe = HRESULT (*)(const Head&, const ProbeReader&, ImageProbe*, DecodedImage&) noexcept;

struct NamedProbe {
    Probe probe;
    const char* name;
    bool keepsReasons;  // a bare DIB has no signature, so its reasons would name a cause for any data
};

// The decoders' order (decode/detect.cpp), so that the probe names the decoder that would read
// the file.
constexpr NamedProbe PROBES[] = {
    {ProbeBmp, "BMP", true},   {ProbePpm, "PPM", true}, {ProbeDds, "DDS", true},       {ProbeJpeg, "JPEG", true},
    {ProbePng, "PNG", true},   {ProbeTga, "TGA", true}, {ProbeBareDib, "DIB", false},
};

}  // namespace

// Tries the probes in order and stops at the first that succeeds. When none does, the result is
// ERR_INVALID_DATA and the details are in the outcome, which may be null.
HRESULT ProbeImage(const ProbeReader& reader, ImageProbe* probe, DecodeOutcome* outcome) noexcept {
    Head head;
    head.size = reader.size < HEAD_BYTES ? uint32_t(reader.size) : HEAD_BYTES;
    if (head.size == 0 || !reader.read(reader.context, 0, head.bytes, head.size)) return ERR_INVALID_DATA;

    // The record only carries the notes pointer to Refuse; it holds no pixels.
    DecodedImage notes;
    DecodeOutcome local;
    DecodeOutcome* out = outcome ? outcome : &local;
    for (const NamedProbe& step : PROBES) {
        // Noted before the step, so that decoder names the first probe that gave a reason and
        // later failures do not replace it.
        const bool hadReason = out->notes.reason[0] != '\0';
        notes.notes = step.keepsReasons ? &out->notes : nullptr;
        const HRESULT hr = step.probe(head, reader, probe, notes);
        notes.notes = nullptr;
        if (SUCCEEDED(hr)) {
            out->decoder = step.name;
            // Drops a reason left by an earlier probe that recognised the data but refused it.
            out->notes.reason[0] = '\0';
            probe->fileBytes = reader.size;
            return S_OK;
        }
        if (hr == E_OUTOFMEMORY) out->notes.outOfMemory = true;
        if (!hadReason && out->notes.reason[0] != '\0') out->decoder = step.name;
    }
    return ERR_INVALID_DATA;
}

}  // namespace texload
