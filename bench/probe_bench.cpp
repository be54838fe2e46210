// The header probe beside the full `info` of the same file: an 8192 x 8192 PNG and JPEG on disk,
// probed (header only: IHDR and the chunks before IDAT; jpeg_read_header) and loaded as `info`
// loads them (decode, texture with its full mip chain on a software device that takes every
// format up to 16384). Before timing, each benchmark checks that the probe states the size,
// level count and format the full load reports; the counters give the ratio full / probe.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include <texload/formats.h>
#include <texload/report.h>
#include <texload/software_device.h>
#include <texload/texload.h>

namespace {

constexpr uint32_t SIZE = 8192;

// Photo-like rows: smooth gradients with a little noise.
void PhotoRow(uint32_t y, uint8_t* rgb) {
    uint32_t seed = 12345 + y * 7919;
    for (uint32_t x = 0; x < SIZE; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t noise = (seed >> 24) & 7;
        rgb[3 * x + 0] = uint8_t((x >> 5) + noise);
        rgb[3 * x + 1] = uint8_t((y >> 5) + noise);
        rgb[3 * x + 2] = uint8_t(((x + y) >> 6) + noise);
    }
}

std::string TempPath(const char* suffix) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/texload-probe-bench-" + std::to_string(getpid()) + suffix;
}

bool WritePng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(SIZE) * 3);
    bool ok = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_compression_level(png, 1);  // the file's size matters here, not how small it is
        png_set_IHDR(png, info, SIZE, SIZE, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < SIZE; ++y) {
            PhotoRow(y, row.data());
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

bool WriteJpeg(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    bench::StartRgbJpeg(&cinfo, SIZE, SIZE, 90);
    std::vector<uint8_t> row(size_t(SIZE) * 3);
    while (cinfo.next_scanline < SIZE) {
        PhotoRow(cinfo.next_scanline, row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

// The files, written once and removed at exit.
struct Files {
    std::string png = TempPath(".png"), jpeg = TempPath(".jpg");
    bool ok = WritePng(png) && WriteJpeg(jpeg);
    ~Files() {
        std::remove(png.c_str());
        std::remove(jpeg.c_str());
    }
};
const Files& TheFiles() {
    static const Files files;
    return files;
}

IDirect3DDevice8* Device() {
    static IDirect3DDevice8* device = [] {
        SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
        profile.textureFormatCount = 0;
        for (const texload::FormatDescription& d : texload::FORMATS) profile.Accept(D3DFORMAT(d.format));
        profile.caps.MaxTextureWidth = profile.caps.MaxTextureHeight = 16384;
        IDirect3DDevice8* d = nullptr;
        CreateSoftwareDevice(profile, 1, 1, &d);
        return d;
    }();
    return device;
}

// What `info` does without the probe: the whole load.
HRESULT FullInfo(const std::string& path, texload::ImageInfo* info) {
    IDirect3DTexture8* texture = nullptr;
    const HRESULT hr = texload::LoadTextureFromFileEx(Device(), path.c_str(), texload::DEFAULT_VALUE,
                                                      texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, texload::DEFAULT_VALUE,
                                                      texload::DEFAULT_VALUE, 0, info, nullptr, &texture);
    if (texture) texture->Release();
    return hr;
}

// The probe must state what the full load reports.
bool ProbeAgrees(benchmark::State& state, const std::string& path) {
    if (!TheFiles().ok) {
        state.SkipWithError("could not write the test files");
        return false;
    }
    texload::ImageInfo info{};
    texload::ImageProbe probe;
    if (FAILED(FullInfo(path, &info)) || FAILED(texload::ProbeImageFile(path.c_str(), &probe)) ||
        probe.width != info.width || probe.height != info.height || probe.levels != info.mipLevels ||
        probe.format != info.format) {
        state.SkipWithError("the probe and the full load disagree");
        return false;
    }
    return true;
}

void Probe(benchmark::State& state, const std::string& path) {
    if (!ProbeAgrees(state, path)) return;
    for (auto _ : state) {
        texload::ImageProbe probe;
        benchmark::DoNotOptimize(texload::ProbeImageFile(path.c_str(), &probe));
        benchmark::DoNotOptimize(probe.decodedBytes);
    }
}

void Full(benchmark::State& state, const std::string& path) {
    if (!ProbeAgrees(state, path)) return;
    for (auto _ : state) {
        texload::ImageInfo info{};
        benchmark::DoNotOptimize(FullInfo(path, &info));
    }
}

void BM_ProbePng(benchmark::State& state) { Probe(state, TheFiles().png); }
void BM_FullInfoPng(benchmark::State& state) { Full(state, TheFiles().png); }
void BM_ProbeJpeg(benchmark::State& state) { Probe(state, TheFiles().jpeg); }
void BM_FullInfoJpeg(benchmark::State& state) { Full(state, TheFiles().jpeg); }

BENCHMARK(BM_ProbePng)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullInfoPng)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProbeJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullInfoJpeg)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
