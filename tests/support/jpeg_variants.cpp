/*
 * Draws a synthetic picture, compresses it in memory with libjpeg under the settings of one
 * JpegVariant, and returns the bytes. EncodeJpegVariant owns the pixels, the error manager and the
 * output, while Compress makes the encoding calls under setjmp, so that a fatal error jumps back
 * into it and comes out as false. The compressor is destroyed on both paths, and the result is
 * copied before Output frees the buffer.
 */
#include "support/jpeg_variants.h"

#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

namespace texload::test {
namespace {

// pub stays first, so the pointer libjpeg holds in cinfo->err is also the address of the whole
// struct and JumpOut can reach recovery.
struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};

void Quiet(j_common_ptr) {}
[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->recovery, 1); }

struct Output {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~Output() { std::free(data); }
};

// Smooth ramps with some texture, different per component, so that every sampling and colour
// path has work to do.
uint8_t Sample(uint32_t x, uint32_t y, int c) {
    return uint8_t((x * (31 + 9 * c) + y * (17 + 7 * c) + ((x * 3 + y) % 11) * 13 + 60 * c) & 0xFF);
}

bool Compress(jpeg_compress_struct* cinfo, Errors* err, const JpegVariant& v, const Bytes& pixels, Output* out) {
    if (setjmp(err->recovery)) return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &out->data, &out->size);
    cinfo->image_width = v.width;
    cinfo->image_height = v.height;
    cinfo->input_components = v.components;
    cinfo->in_color_space = v.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    // Has to follow jpeg_set_defaults, which picks YCbCr for RGB input, and precede the sampling
    // factors, which jpeg_set_colorspace rewrites.
    if (v.rgb) jpeg_set_colorspace(cinfo, JCS_RGB);
    jpeg_set_quality(cinfo, 85, TRUE);
    if (v.components == 3) {
        cinfo->comp_info[0].h_samp_factor = v.hSampling;
        cinfo->comp_info[0].v_samp_factor = v.vSampling;
    }
    cinfo->restart_in_rows = int(v.restartRows);
    if (v.progressive) jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    const size_t stride = size_t(v.width) * size_t(v.components);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

Bytes EncodeJpegVariant(const JpegVariant& v) {
    Bytes pixels;
    for (uint32_t y = 0; y < v.height; ++y)
        for (uint32_t x = 0; x < v.width; ++x)
            for (int c = 0; c < v.components; ++c) pixels.push_back(Sample(x, y, c));
    jpeg_compress_struct cinfo{};
    Errors err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JumpOut;
    err.pub.output_message = Quiet;
    Output out;
    const bool ok = Compress(&cinfo, &err, v, pixels, &out);
    jpeg_destroy_compress(&cinfo);
    // The 200-byte minimum leaves room for the 62 bytes that the damage step counts back from the
    // end.
    if (!ok || !out.data || out.size < 200) return {};
    Bytes file(out.data, out.data + out.size);
    // The last scan bytes go, EOI stays: libjpeg meets the marker early, warns and fills in.
    if (v.damaged) file.erase(file.end() - 2 - 60, file.end() - 2);
    return file;
}

}  // namespace texload::test
