/*
 * Produces JPEG files from a computed picture and decodes files with libjpeg itself to give
 * reference samples. The public functions own the libjpeg structures and call Encode or Decode,
 * which do the work under a setjmp. A libjpeg error jumps back there and becomes a false return,
 * after which the public function still destroys the structure. JpegTablesOnly works on the bytes
 * directly, without libjpeg.
 */
#include "jpeg_support.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace texload::test {
namespace {

// pub must stay the first member: libjpeg keeps only a pointer to it, and JumpOut casts that
// pointer back to the whole struct to reach recovery.
struct TestErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

// Drops the message text only. The standard handler still counts warnings in num_warnings, which
// Decode reports.
void Quiet(j_common_ptr) {}
// libjpeg requires error_exit not to return. The jump lands in the setjmp of Encode or Decode, so
// that call must still be active.
[[noreturn]] void JumpOut(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TestErrorManager*>(cinfo->err)->recovery, 1);
}

void InstallErrors(TestErrorManager* err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = JumpOut;
    err->pub.output_message = Quiet;
}

// Sample c of pixel (x, y): smooth ramps with a little texture, different per component.
uint8_t Sample(uint32_t x, uint32_t y, int c) {
    // For example x = 1, y = 2, c = 1 gives 48 + 56 + 18 + 40 = 162. Larger sums wrap at 256.
    return uint8_t((x * (37 + 11 * c) + y * (23 + 5 * c) + ((x * y) % 7) * 9 + 40 * c) & 0xFF);
}

// DC first, then every AC coefficient of every component on its own, each refined step by
// step so that the script has exactly `scans` scans (190 to 2080 for three components).
std::vector<jpeg_scan_info> ManyScans(int scans) {
    std::vector<jpeg_scan_info> script;
    jpeg_scan_info dc = {};
    // The zeroed Ss, Se, Ah and Al make this a full-precision DC scan. It may hold all three
    // components, whereas a progressive AC scan may hold only one.
    dc.comps_in_scan = 3;
    for (int c = 0; c < 3; ++c) dc.component_index[c] = c;
    script.push_back(dc);
    const int pairs = 3 * 63;
    // Scans left over after the DC scan and one scan for each of the 189 coefficients; they become
    // refinements.
    const int extra = scans - 1 - pairs;
    for (int c = 0; c < 3; ++c) {
        for (int k = 1; k < 64; ++k) {
            const int index = c * 63 + (k - 1);
            // Spreads the extra scans evenly, the first ones taking the remainder. For 1001 scans
            // extra is 811, so the first 55 coefficients get 5 refinements and the other 134 get
            // 4: 1 + 189 + 275 + 536 = 1001.
            const int al = extra / pairs + (index < extra % pairs ? 1 : 0);
            jpeg_scan_info s = {};
            s.comps_in_scan = 1;
            s.component_index[0] = c;
            s.Ss = k;
            s.Se = k;
            s.Ah = 0;
            s.Al = al;
            script.push_back(s);
            // Each refinement adds one bit and must start where the last scan stopped: al = 2
            // gives Ah/Al of 0/2, 2/1, 1/0.
            for (int a = al; a > 0; --a) {
                s.Ah = a;
                s.Al = a - 1;
                script.push_back(s);
            }
        }
    }
    return script;
}

// jpeg_mem_dest allocates the buffer with malloc, so it is released with free and not delete.
struct Encoded {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~Encoded() { std::free(data); }
};

bool Encode(jpeg_compress_struct* cinfo, TestErrorManager* err, const JpegOptions& o, const Bytes& pixels,
            const std::vector<jpeg_scan_info>& script, Encoded* out) {
    cinfo->err = &err->pub;
    if (setjmp(err->recovery)) return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &out->data, &out->size);
    cinfo->image_width = o.width;
    cinfo->image_height = o.height;
    switch (o.kind) {
        case JpegKind::Grey: cinfo->input_components = 1, cinfo->in_color_space = JCS_GRAYSCALE; break;
        case JpegKind::YCbCr:
        case JpegKind::Rgb: cinfo->input_components = 3, cinfo->in_color_space = JCS_RGB; break;
        case JpegKind::Cmyk:
        case JpegKind::Ycck: cinfo->input_components = 4, cinfo->in_color_space = JCS_CMYK; break;
    }
    jpeg_set_defaults(cinfo);
    // jpeg_set_defaults stores RGB input as YCbCr and CMYK as CMYK, so these two kinds need an
    // override, and it has to come after the defaults.
    if (o.kind == JpegKind::Rgb) jpeg_set_colorspace(cinfo, JCS_RGB);
    if (o.kind == JpegKind::Ycck) jpeg_set_colorspace(cinfo, JCS_YCCK);
    jpeg_set_quality(cinfo, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(cinfo);
    // A script replaces any simple progression and makes the file progressive by itself. libjpeg
    // keeps only the pointer, so the caller's vector must outlive the compression.
    if (!script.empty()) {
        cinfo->scan_info = script.data();
        cinfo->num_scans = int(script.size());
    }
    jpeg_start_compress(cinfo, TRUE);
    if (o.commentBytes > 0) {
        const Bytes comment(o.commentBytes, 'c');
        // Extra markers can be written only between jpeg_start_compress and the first scanline.
        jpeg_write_marker(cinfo, JPEG_COM, comment.data(), unsigned(comment.size()));
    }
    const size_t stride = size_t(o.width) * cinfo->input_components;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Changes no parameter between reading the header and starting, which keeps libjpeg's defaults. On
// a false return out may already be partly filled.
bool Decode(jpeg_decompress_struct* cinfo, TestErrorManager* err, const Bytes& file, JpegReference* out) {
    cinfo->err = &err->pub;
    if (setjmp(err->recovery)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    out->components = cinfo->output_components;
    const size_t stride = size_t(out->width) * out->components;
    out->samples.assign(stride * out->height, 0);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->samples.data() + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    // Read after finishing, so that warnings raised while reading up to EOI are counted too.
    out->warnings = err->pub.num_warnings;
    return true;
}

}  // namespace

Bytes EncodeJpeg(const JpegOptions& options) {
    const bool fourComponents = options.kind == JpegKind::Cmyk || options.kind == JpegKind::Ycck;
    const int components = options.kind == JpegKind::Grey ? 1 : fourComponents ? 4 : 3;
    Bytes pixels;
    for (uint32_t y = 0; y < options.height; ++y)
        for (uint32_t x = 0; x < options.width; ++x)
            for (int c = 0; c < components; ++c) pixels.push_back(Sample(x, y, c));
    const std::vector<jpeg_scan_info> script =
        options.scans > 0 ? ManyScans(options.scans) : std::vector<jpeg_scan_info>{};

    jpeg_compress_struct cinfo{};
    TestErrorManager err{};
    InstallErrors(&err);
    Encoded encoded;
    const bool ok = Encode(&cinfo, &err, options, pixels, script, &encoded);
    // Runs on success and failure alike. The output buffer is not part of the structure, so it is
    // still there to copy below.
    jpeg_destroy_compress(&cinfo);
    if (!ok || !encoded.data) return {};
    return Bytes(encoded.data, encoded.data + encoded.size);
}

bool DecodeJpegReference(const Bytes& file, JpegReference* out) {
    jpeg_decompress_struct cinfo{};
    TestErrorManager err{};
    InstallErrors(&err);
    const bool ok = Decode(&cinfo, &err, file, out);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

Bytes JpegTablesOnly(const Bytes& file) {
    Bytes out = {0xFF, 0xD8};
    size_t pos = 2;
    // Marker segments up to the first frame header (SOF0 to SOF15, other than DHT, JPG, DAC).
    while (pos + 4 <= file.size() && file[pos] == 0xFF) {
        const uint8_t marker = file[pos + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) break;
        // The big-endian length counts its own two bytes but not the marker's two. A length of 16
        // therefore means 18 bytes to copy, moving pos from 2 to 20.
        const size_t length = size_t(file[pos + 2]) << 8 | file[pos + 3];
        out.insert(out.end(), file.begin() + long(pos), file.begin() + long(pos + 2 + length));
        pos += 2 + length;
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace texload::test
