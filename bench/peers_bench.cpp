// The library beside its peers, pair by pair, in one run on one core. Every iteration of a pair
// runs each peer and then ours on the same input, each timed on its own, so a drift in the
// machine's speed moves both sides alike; the counters give each side's median milliseconds
// and the ratio ours / peer (x_<peer>), and a table of all pairs, pooled over repetitions, is
// printed at the end. Before a pair is timed, its outputs are checked once: ours must equal the
// yardstick's, or, where the peer's rule differs, stay within the bound the pair states; a pair
// that fails is not timed and the program exits with status 1.
//
//   scripts/setup.sh --bench && scripts/test.sh && build/bin/peers_bench
//
// The program pins itself to the first processor it may run on (so `taskset -c N` chooses it).
// Peers that are not installed (stb: TEXLOAD_HAVE_STB) drop out of the pairs they belong to;
// the demo frame needs the demo's library (SDL2). Figures on shared machines are noisy: take
// the median of several runs (or --benchmark_repetitions=N, which the summary pools). Peak
// memory is measured by build/bin/peak_memory.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_images.h"
#include "bench/png_reference.h"
#include <texload/d3d8.h>
#include <texload/dds.h>
#include <texload/formats.h>
#include "dxt/dxt_block.h"
#include <texload/software_device.h>
#include <texload/texload.h>

#if defined(TEXLOAD_HAVE_STB)
#include <stb/stb_dxt.h>
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#endif

#if defined(TEXLOAD_HAVE_RENDER)
#include <unistd.h>

#include "glimmerpane.h"
#endif

namespace {

// Constants, not settings: the hand loops run more than twice as fast with a row length the
// compiler knows.
constexpr uint32_t SIZE = 2048;
// 2048 / 1000 is 2.048 source pixels per output pixel, not a whole number, so the tent's weights
// shift from one output pixel to the next.
constexpr uint32_t RESIZED = 1000;

// ---------------------------------------------------------------------------------------------
// Inputs. One photo-like image for every pair (bench::MakePhoto): smooth colour fields with a
// little noise, so that files compress and blocks vary as they do for real pictures, not as
// flat colour or pure noise. A8R8G8B8 words (bytes blue, green, red, alpha).

const std::vector<uint32_t>& Photo() {
    static const std::vector<uint32_t> photo = bench::MakePhoto(SIZE);
    return photo;
}

// The same colours with alpha forced to 255. DXT1 has at most one bit of alpha, so an opaque
// source keeps that pair to colour blocks alone.
const std::vector<uint32_t>& OpaquePhoto() {
    static const std::vector<uint32_t> opaque = [] {
        std::vector<uint32_t> p = Photo();
        for (uint32_t& w : p) w |= 0xFF000000u;
        return p;
    }();
    return opaque;
}

// RGBA bytes of the photo, the layout stb takes.
const std::vector<uint8_t>& RgbaBytes(bool opaque) {
    static std::vector<uint8_t> cache[2];
    std::vector<uint8_t>& bytes = cache[opaque ? 1 : 0];
    if (bytes.empty()) bytes = bench::RgbaBytesOf(opaque ? OpaquePhoto() : Photo());
    return bytes;
}

// Uses libpng's simplified interface, which is called twice: once for the size and once for the
// data. The result is an empty string if the write fails.
std::string EncodePng(bool withAlpha) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified calls refuse an image whose version field is not set.
    image.version = PNG_IMAGE_VERSION;
    image.width = SIZE;
    image.height = SIZE;
    // An A8R8G8B8 word lies in little-endian memory as blue, green, red, alpha, so the photo can
    // be handed over without conversion.
    image.format = PNG_FORMAT_BGRA;
    // The RGB file is written from the same words, the alpha byte skipped.
    std::vector<uint8_t> rgb;
    const void* pixels = Photo().data();
    if (!withAlpha) {
        image.format = PNG_FORMAT_BGR;
        rgb.resize(size_t(SIZE) * SIZE * 3);
        // The first three bytes of each little-endian word are blue, green and red, which is what
        // PNG_FORMAT_BGR expects; the fourth, alpha, is left behind.
        for (size_t i = 0; i < size_t(SIZE) * SIZE; ++i) std::memcpy(&rgb[3 * i], &Photo()[i], 3);
        pixels = rgb.data();
    }
    // With a null buffer the call writes nothing and only stores the size needed in bytes. The row
    // stride of 0 means tightly packed rows.
    png_alloc_size_t bytes = 0;
    png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels, 0, nullptr);
    std::string file(bytes, '\0');
    if (!png_image_write_to_memory(&image, file.data(), &bytes, 0, pixels, 0, nullptr)) return {};
    // The second call stores the number of bytes really written, so the string is cut to exactly
    // the file.
    file.resize(bytes);
    return file;
}

const std::string& PngFile(bool withAlpha) {
    // The first call encodes both files, whichever one is asked for; later calls only index.
    static const std::string files[2] = {EncodePng(false), EncodePng(true)};
    return files[withAlpha ? 1 : 0];
}

// Quality 90 with libjpeg's default sampling for colour, 2 x 2 chroma (4:2:0).
const std::string& JpegFile() {
    static const std::string file = [] {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &out, &size);
        bench::StartRgbJpeg(&cinfo, SIZE, SIZE, 90);
        const std::vector<uint8_t>& rgba = RgbaBytes(true);
        std::vector<uint8_t> row(size_t(SIZE) * 3);
        while (cinfo.next_scanline < SIZE) {
            const uint8_t* in = &rgba[size_t(cinfo.next_scanline) * SIZE * 4];
            for (uint32_t x = 0; x < SIZE; ++x) std::memcpy(&row[3 * x], in + 4 * x, 3);
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_compress(&cinfo);
        std::string bytes(reinterpret_cast<const char*>(out), size);
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return bytes;
    }();
    return file;
}

// Memory for the yardsticks (memcpy, the integer loops): fresh pages faulted in before any
// timing, in 2 MiB pages where the system grants them, as the library's image-sized buffers
// and the device's surfaces are, so that the comparison is of the work and not of page sizes.
class YardstickBuffer {
public:
    // Maps private anonymous memory and writes every byte of it. If the mapping fails, data_ stays
    // null, which the destructor checks.
    explicit YardstickBuffer(size_t bytes, uint8_t fill = 0) : size_(bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        // The advice has to come before the memset, since the first touch of a page decides how it
        // is backed. A refusal is ignored: the buffer then simply has ordinary pages.
        madvise(p, bytes, MADV_HUGEPAGE);
        data_ = static_cast<uint8_t*>(p);
        std::memset(data_, fill, bytes);
    }
    ~YardstickBuffer() {
        if (data_) munmap(data_, size_);
    }
    // The object owns its mapping; a copy would unmap the same range twice.
    YardstickBuffer(const YardstickBuffer&) = delete;
    YardstickBuffer& operator=(const YardstickBuffer&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_;
};

IDirect3DDevice8* Device() {
    // One device serves all pairs except the demo frame. It is created on first use and kept until
    // exit; if creation fails, null is remembered and there is no second attempt.
    static IDirect3DDevice8* device = [] {
        IDirect3DDevice8* d = nullptr;
        return SUCCEEDED(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), 64, 64, &d)) ? d : nullptr;
    }();
    return device;
}

// A texture of one format on the device, released at exit of the pair.
struct Texture {
    // A failure at either step leaves top null, so users of this type need only test top to know
    // that both the texture and its surface exist.
    Texture(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format) {
        if (Device()) Device()->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture);
        if (texture) texture->GetSurfaceLevel(0, &top);
    }
    ~Texture() {
        // GetSurfaceLevel hands out a reference of its own, so the surface and the texture are
        // each released once.
        if (top) top->Release();
        if (texture) texture->Release();
    }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    IDirect3DTexture8* texture = nullptr;
    IDirect3DSurface8* top = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Pairs. A contender is a name and a callable that does one piece of work and says whether it
// succeeded; "ours" runs last in every iteration.

struct Contender {
    // The name is also the key of the samples and part of the counter names, so it must be unique
    // within a pair and must not be "ours".
    std::string name;
    std::function<bool()> run;
};

// What the summary needs about one pair. Times are kept in seconds, with our own side under the
// key "ours", and turned into milliseconds only when shown.
struct PairRecord {
    std::string goal;
    std::vector<std::string> order;  // peers in the order given
    std::map<std::string, std::vector<double>> seconds;  // every sample, over repetitions
    std::map<std::string, double> extra;  // other figures of the pair (RMSE, frames per second)
};

// Keyed by the pair's title. A std::map keeps references to its elements valid while others are
// added, which RunPair relies on.
std::map<std::string, PairRecord>& Records() {
    static std::map<std::string, PairRecord> records;
    return records;
}
// Titles in the order the pairs first ran, since the map itself would list them alphabetically.
std::vector<std::string>& RecordOrder() {
    static std::vector<std::string> order;
    return order;
}

// Takes a copy because it sorts. An even count averages the two middle values: 1, 3, 4, 10 gives
// 3.5. No samples give 0, which callers treat as "no figure".
double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void RunPair(benchmark::State& state, const std::string& pair, const std::string& goal,
             const std::vector<Contender>& peers, const std::function<bool()>& ours) {
    PairRecord& record = Records()[pair];
    if (record.goal.empty()) {
        record.goal = goal;
        for (const Contender& p : peers) record.order.push_back(p.name);
        RecordOrder().push_back(pair);
    }
    std::map<std::string, std::vector<double>> samples;
    auto timeOne = [&](const std::string& name, const std::function<bool()>& work) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        samples[name].push_back(elapsed.count());
        return ok;
    };
    for (auto _ : state) {
        for (const Contender& p : peers) {
            if (!timeOne(p.name, p.run)) {
                bench::Fail(state, p.name + " failed");
                return;
            }
        }
        if (!timeOne("ours", ours)) {
            bench::Fail(state, "ours failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    const double oursMedian = Median(samples["ours"]);
    state.counters["ours_ms"] = oursMedian * 1e3;
    for (const Contender& p : peers) {
        const double peerMedian = Median(samples[p.name]);
        state.counters[p.name + "_ms"] = peerMedian * 1e3;
        if (peerMedian > 0) state.counters["x_" + p.name] = oursMedian / peerMedian;
    }
    for (auto& [name, values] : samples) {
        std::vector<double>& all = record.seconds[name];
        all.insert(all.end(), values.begin(), values.end());
    }
}

// Runs a pair's check (which returns "" when the outputs agree, else what is wrong) the first
// time the pair is run, and remembers the answer for its later runs; false, with the benchmark
// marked as failed, when the check did not pass.
bool CheckPair(benchmark::State& state, const std::string& pair, const std::function<std::string()>& check) {
    static std::map<std::string, std::string> answers;
    auto found = answers.find(pair);
    if (found == answers.end()) found = answers.emplace(pair, check()).first;
    if (found->second.empty()) return true;
    bench::Fail(state, "check failed: " + found->second);
    return false;
}

// Puts a figure both in the benchmark's counters and in the summary; a later repetition overwrites
// the earlier value. The title must be one RunPair has registered, or the summary will not print
// it.
void SetExtra(benchmark::State& state, const std::string& pair, const std::string& name, double value) {
    state.counters[name] = value;
    Records()[pair].extra[name] = value;
}

// ---- PNG ------------------------------------------------------------------------------------

// The top level of a loaded texture, copied out for a check.
struct TopLevel {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t width = 0, height = 0;
    size_t pitch = 0;
    std::vector<uint8_t> bits;
};

// Loads the file with the defaults (its own size and format, the full chain); with `top`, the
// top level is copied there, outside what the pair times.
bool LoadTexture(const std::string& file, uint32_t expectedLevels, TopLevel* top = nullptr) {
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr = texload::LoadTextureFromMemoryEx(
        Device(), file.data(), UINT(file.size()), texload::DEFAULT_VALUE, texload::DEFAULT_VALUE,
        texload::DEFAULT_VALUE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, texload::DEFAULT_VALUE,
        texload::DEFAULT_VALUE, 0, nullptr, nullptr, &texture);
    if (FAILED(hr)) return false;
    bool ok = texture->GetLevelCount() == expectedLevels;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (ok && top && SUCCEEDED(texture->GetLevelDesc(0, &desc)) &&
        SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        top->format = desc.Format;
        top->width = desc.Width;
        top->height = desc.Height;
        top->pitch = size_t(locked.Pitch);
        const uint8_t* bits = static_cast<const uint8_t*>(locked.pBits);
        top->bits.assign(bits, bits + top->pitch * desc.Height);
        texture->UnlockRect(0);
    } else if (top) {
        ok = false;
    }
    texture->Release();
    return ok;
}

// The rows of an image without the padding at their ends.
std::vector<uint8_t> PackRows(const uint8_t* bits, size_t pitch, size_t rowBytes, size_t rows) {
    std::vector<uint8_t> packed(rowBytes * rows);
    for (size_t y = 0; y < rows; ++y) std::memcpy(&packed[y * rowBytes], bits + y * pitch, rowBytes);
    return packed;
}

// 2048 is 2^11, so the levels are 11 halvings plus the top one.
constexpr uint32_t FULL_CHAIN = 12;  // 2048 down to 1

// The texture's top level must hold exactly the bytes libpng decodes from the file (blue first,
// and for RGB the filler 0xFF where the texture's X byte is).
std::string CheckPngLoad(const std::string& file, D3DFORMAT expected) {
    std::vector<uint8_t> theirs;
    TopLevel ours;
    if (!bench::DecodeWithLibpng(file, &theirs) || theirs.size() != size_t(SIZE) * SIZE * 4) return "libpng failed";
    if (!LoadTexture(file, FULL_CHAIN, &ours)) return "load failed";
    if (ours.format != expected || ours.width != SIZE || ours.height != SIZE) return "texture of another format or size";
    return bench::FirstDifference(ours.bits.data(), ours.pitch, theirs.data(), size_t(SIZE) * 4, size_t(SIZE) * 4, SIZE);
}

void BM_PngRgbaToTexture(benchmark::State& state) {
    const std::string& file = PngFile(true);
    const std::string pair = "PNG RGBA -> A8R8G8B8 texture, full chain";
    if (!CheckPair(state, pair, [&] { return CheckPngLoad(file, D3DFMT_A8R8G8B8); })) return;
    RunPair(state, pair, "<= 1.10x libpng",
            {{"libpng", [&] { return bench::DecodeWithLibpng(file); }}}, [&] { return LoadTexture(file, FULL_CHAIN); });
}

void BM_PngRgbToTexture(benchmark::State& state) {
    const std::string& file = PngFile(false);
    const std::string pair = "PNG RGB -> X8R8G8B8 texture, full chain";
    if (!CheckPair(state, pair, [&] { return CheckPngLoad(file, D3DFMT_X8R8G8B8); })) return;
    RunPair(state, pair, "<= 1.10x libpng",
            {{"libpng", [&] { return bench::DecodeWithLibpng(file); }}}, [&] { return LoadTexture(file, FULL_CHAIN); });
}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegFailure {
    // Must be the first member: JpegFail gets a pointer to this part and casts it to the whole
    // structure.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg does not allow error_exit to return, so this jumps back to the setjmp in
// DecodeWithLibjpeg, where cleanup happens.
[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }

// libjpeg alone with its default settings (RGB samples), straight into fresh image memory. With
// `keep`, the decoded rows (3 bytes a pixel, no padding) are copied there before the memory is
// freed.
bool DecodeWithLibjpeg(const std::string& file, std::vector<uint8_t>* keep = nullptr) {
    jpeg_decompress_struct cinfo;
    JpegFailure err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegFail;
    uint8_t* volatile pixels = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t pitch = size_t(cinfo.output_width) * cinfo.output_components;
    const size_t imageBytes = pitch * cinfo.output_height;
    pixels = static_cast<uint8_t*>(std::malloc(imageBytes));
    if (!pixels) JpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[4];
        for (int i = 0; i < 4; ++i) {
            const size_t y = std::min<size_t>(cinfo.output_scanline + i, cinfo.output_height - 1);
            rows[i] = pixels + y * pitch;
        }
        jpeg_read_scanlines(&cinfo, rows, 4);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels[0]);
    if (keep) keep->assign(pixels, pixels + imageBytes);
    std::free(pixels);
    return true;
}

// Channel orders for CompareSamples: red, green, blue of an X8R8G8B8 or A8R8G8B8 word in
// memory, and of RGB or RGBA bytes; alpha last.
constexpr int WORD_ORDER[4] = {2, 1, 0, 3};
constexpr int RGBA_ORDER[4] = {0, 1, 2, 3};

// stb_image decodes by its own rules (its IDCT, its chroma upsampling), so its pixels may differ
// from libjpeg's by a little; beyond this mean difference it decodes another picture.
constexpr double STB_JPEG_MEAN_ABS_BOUND = 0.25;  // 0.04 measured

// Ours decodes with libjpeg's default settings, so the texture's top level must hold libjpeg's
// samples exactly; stb_image's must stay within STB_JPEG_MEAN_ABS_BOUND of them.
std::string CheckJpegLoad(benchmark::State& state, const std::string& pair, const std::string& file) {
    std::vector<uint8_t> theirs;
    TopLevel ours;
    const size_t pixels = size_t(SIZE) * SIZE;
    if (!DecodeWithLibjpeg(file, &theirs) || theirs.size() != pixels * 3) return "libjpeg failed";
    if (!LoadTexture(file, FULL_CHAIN, &ours)) return "load failed";
    if (ours.format != D3DFMT_X8R8G8B8 || ours.width != SIZE || ours.height != SIZE) return "texture of another format or size";
    const std::vector<uint8_t> top = PackRows(ours.bits.data(), ours.pitch, size_t(SIZE) * 4, SIZE);
    const bench::SampleError mine = bench::CompareSamples(top.data(), 4, WORD_ORDER, theirs.data(), 3, RGBA_ORDER, 3, pixels);
    if (mine.largest != 0) return "ours differs from libjpeg: " + bench::Describe(mine);
#if defined(TEXLOAD_HAVE_STB)
    int w = 0, h = 0, n = 0;
    stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &w, &h, &n, 0);
    if (!p) return "stb_image failed";
    const bool sameShape = uint32_t(w) == SIZE && uint32_t(h) == SIZE && n == 3;
    const bench::SampleError stb = sameShape ? bench::CompareSamples(p, 3, RGBA_ORDER, theirs.data(), 3, RGBA_ORDER, 3, pixels)
                                             : bench::SampleError{};
    stbi_image_free(p);
    if (!sameShape) return "stb_image decoded another shape";
    SetExtra(state, pair, "stb_image_mean_abs_vs_libjpeg", stb.meanAbs);
    if (stb.meanAbs > STB_JPEG_MEAN_ABS_BOUND) return "stb_image beyond its bound from libjpeg: " + bench::Describe(stb);
#else
    (void)state;
    (void)pair;
#endif
    return {};
}

void BM_JpegToTexture(benchmark::State& state) {
    const std::string& file = JpegFile();
    const std::string pair = "JPEG q90 4:2:0 -> X8R8G8B8 texture, full chain";
    if (!CheckPair(state, pair, [&] { return CheckJpegLoad(state, pair, file); })) return;
    std::vector<Contender> peers = {{"libjpeg", [&] { return DecodeWithLibjpeg(file); }}};
#if defined(TEXLOAD_HAVE_STB)
    peers.push_back({"stb_image", [&file] {
                         int w = 0, h = 0, n = 0;
                         stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                                            int(file.size()), &w, &h, &n, 0);
                         if (!p) return false;
                         benchmark::DoNotOptimize(p[0]);
                         stbi_image_free(p);
                         return true;
                     }});
#endif
    RunPair(state, pair, "<= 1.05x libjpeg; < 1x stb_image", peers, [&] { return LoadTexture(file, FULL_CHAIN); });
}

// Loads the file once with levels levels and checks, before anything is timed, that the top
// level holds libjpeg's samples as X8R8G8B8 (blue, green, red, 0) and the level count is right.
bool JpegTextureMatchesLibjpeg(const std::string& file, UINT levels, uint32_t expectedLevels) {
    std::vector<uint8_t> samples;
    if (!DecodeWithLibjpeg(file, &samples) || samples.size() != size_t(SIZE) * SIZE * 3) return false;
    IDirect3DTexture8* texture = nullptr;
    if (FAILED(texload::LoadTextureFromMemoryEx(Device(), file.data(), UINT(file.size()), texload::DEFAULT_VALUE,
                                                texload::DEFAULT_VALUE, levels, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0, nullptr, nullptr,
                                                &texture)))
        return false;
    bool same = texture->GetLevelCount() == expectedLevels;
    IDirect3DSurface8* top = nullptr;
    D3DLOCKED_RECT locked{};
    if (same && SUCCEEDED(texture->GetSurfaceLevel(0, &top)) && SUCCEEDED(top->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (uint32_t y = 0; y < SIZE && same; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
            const uint8_t* rgb = &samples[size_t(y) * SIZE * 3];
            for (uint32_t x = 0; x < SIZE && same; ++x)
                same = row[4 * x] == rgb[3 * x + 2] && row[4 * x + 1] == rgb[3 * x + 1] && row[4 * x + 2] == rgb[3 * x] &&
                       row[4 * x + 3] == 0;
        }
        top->UnlockRect();
    } else {
        same = false;
    }
    if (top) top->Release();
    texture->Release();
    return same;
}

// The same load of one level: the decode and a fresh texture, without the mip chain.
void BM_JpegToTopLevel(benchmark::State& state) {
    const std::string& file = JpegFile();
    if (!JpegTextureMatchesLibjpeg(file, 1, 1)) {
        bench::Fail(state, "the texture's top level differs from libjpeg's decode");
        return;
    }
    std::vector<Contender> peers = {{"libjpeg", [&] { return DecodeWithLibjpeg(file); }}};
    RunPair(state, "JPEG q90 4:2:0 -> X8R8G8B8 texture, top level only", "(the full chain's floor)", peers, [&] {
        IDirect3DTexture8* texture = nullptr;
        if (FAILED(texload::LoadTextureFromMemoryEx(Device(), file.data(), UINT(file.size()), texload::DEFAULT_VALUE,
                                                    texload::DEFAULT_VALUE, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                    texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0, nullptr,
                                                    nullptr, &texture)))
            return false;
        texture->Release();
        return true;
    });
}

// ---- Box mip chain --------------------------------------------------------------------------

// The fields that the box reduction averages in a format, low bit and width, for the reference
// chain that the benchmark checks ours against.
struct ChainFormat {
    D3DFORMAT format;
    const char* name;
    uint32_t bytes;
    std::vector<std::pair<int, int>> fields;
};

const std::vector<ChainFormat>& ChainFormats() {
    static const std::vector<ChainFormat> formats = {
        {D3DFMT_A8R8G8B8, "A8R8G8B8", 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
        {D3DFMT_R5G6B5, "R5G6B5", 2, {{11, 5}, {5, 6}, {0, 5}}},
        {D3DFMT_A4R4G4B4, "A4R4G4B4", 2, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
        {D3DFMT_A8L8, "A8L8", 2, {{8, 8}, {0, 8}}},
        {D3DFMT_L8, "L8", 1, {{0, 8}}},
        {D3DFMT_R3G3B2, "R3G3B2", 1, {{5, 3}, {2, 3}, {0, 2}}},
    };
    return formats;
}

// A copy of one level's pixels, rows packed.
std::vector<uint8_t> ReadLevel(IDirect3DTexture8* texture, uint32_t level, uint32_t bytes) {
    const uint32_t size = SIZE >> level;
    std::vector<uint8_t> pixels(size_t(size) * size * bytes);
    IDirect3DSurface8* surface = nullptr;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->GetSurfaceLevel(level, &surface))) return {};
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (uint32_t y = 0; y < size; ++y)
            std::memcpy(&pixels[size_t(y) * size * bytes], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(size) * bytes);
        surface->UnlockRect();
    } else {
        pixels.clear();
    }
    surface->Release();
    return pixels;
}

// The rule of the integer box reduction, one field at a time: (p + q + r + s + 2) >> 2.
std::vector<uint8_t> ReduceReference(const ChainFormat& f, const std::vector<uint8_t>& above, uint32_t size) {
    const uint32_t half = size / 2;
    std::vector<uint8_t> out(size_t(half) * half * f.bytes);
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, &above[(size_t(y) * size + x) * f.bytes], f.bytes);
        return v;
    };
    for (uint32_t y = 0; y < half; ++y)
        for (uint32_t x = 0; x < half; ++x) {
            const uint32_t p = pixel(2 * x, 2 * y), q = pixel(2 * x + 1, 2 * y);
            const uint32_t r = pixel(2 * x, 2 * y + 1), t = pixel(2 * x + 1, 2 * y + 1);
            uint32_t v = 0;
            for (const auto& [lo, bits] : f.fields) {
                const uint32_t m = (1u << bits) - 1;
                v |= ((((p >> lo) & m) + ((q >> lo) & m) + ((r >> lo) & m) + ((t >> lo) & m) + 2) >> 2) << lo;
            }
            std::memcpy(&out[(size_t(y) * half + x) * f.bytes], &v, f.bytes);
        }
    return out;
}

// FilterTexture with the default box filter, the whole chain, beside a memcpy that moves as
// many bytes and beside the chain made level by level: before timing, every level that ours and
// the level-by-level chain make is checked against the reference rule.
void BM_BoxMipChain(benchmark::State& state) {
    const ChainFormat& f = ChainFormats()[size_t(state.range(0))];
    Texture t(SIZE, SIZE, FULL_CHAIN, f.format);
    const RECT whole{0, 0, LONG(SIZE), LONG(SIZE)};
    if (!t.top || FAILED(texload::LoadSurfaceFromMemory(t.top, nullptr, nullptr, Photo().data(), D3DFMT_A8R8G8B8,
                                                        SIZE * 4, nullptr, &whole, texload::FILTER_NONE, 0))) {
        state.SkipWithError("no texture");
        return;
    }
    if (FAILED(texload::FilterTexture(t.texture, nullptr, 0, texload::FILTER_BOX))) {
        state.SkipWithError("FilterTexture failed");
        return;
    }
    std::vector<std::vector<uint8_t>> made{ReadLevel(t.texture, 0, f.bytes)};
    for (uint32_t level = 1; level < FULL_CHAIN; ++level) {
        made.push_back(ReduceReference(f, made.back(), SIZE >> (level - 1)));
        if (ReadLevel(t.texture, level, f.bytes) != made.back()) {
            state.SkipWithError(("level " + std::to_string(level) + " differs from the reference rule").c_str());
            return;
        }
    }
    // The chain reads levels 0 to 10 and writes levels 1 to 11; memcpy reads and writes the
    // same number of bytes each, so it moves half of that traffic.
    size_t traffic = 0;
    for (uint32_t level = 0; level < FULL_CHAIN; ++level) {
        const size_t bytes = size_t(SIZE >> level) * (SIZE >> level) * f.bytes;
        traffic += (level + 1 < FULL_CHAIN ? bytes : 0) + (level > 0 ? bytes : 0);
    }
    YardstickBuffer from(traffic / 2, 1), to(traffic / 2, 0);
    // The same chain one level at a time, each level converted from the one above through
    // LoadSurfaceFromSurface (a lock of each side and a conversion per level): what
    // FilterTexture's own pass over all levels at once is measured against.
    auto levelByLevel = [&] {
        for (uint32_t level = 1; level < FULL_CHAIN; ++level) {
            IDirect3DSurface8 *above = nullptr, *below = nullptr;
            bool ok = SUCCEEDED(t.texture->GetSurfaceLevel(level - 1, &above)) &&
                      SUCCEEDED(t.texture->GetSurfaceLevel(level, &below)) &&
                      SUCCEEDED(texload::LoadSurfaceFromSurface(below, nullptr, nullptr, above, nullptr, nullptr,
                                                                texload::FILTER_BOX, 0));
            if (above) above->Release();
            if (below) below->Release();
            if (!ok) return false;
        }
        return true;
    };
    if (!levelByLevel()) {
        state.SkipWithError("LoadSurfaceFromSurface failed");
        return;
    }
    for (uint32_t level = 1; level < FULL_CHAIN; ++level) {
        if (ReadLevel(t.texture, level, f.bytes) != made[level]) {
            state.SkipWithError(("level " + std::to_string(level) + " differs level by level").c_str());
            return;
        }
    }
    RunPair(state, std::string("box mip chain of ") + f.name + " 2048 -> 1 (FilterTexture)",
            "<= 1.15x memcpy; < 1x level by level",
            {{"memcpy",
              [&] {
                  std::memcpy(to.data(), from.data(), to.size());
                  benchmark::DoNotOptimize(to.data());
                  return true;
              }},
             {"level_by_level", levelByLevel}},
            [&] { return SUCCEEDED(texload::FilterTexture(t.texture, nullptr, 0, texload::FILTER_BOX)); });
}

// ---- Same-size conversions ------------------------------------------------------------------

// The rule of the packers in integers: the field of an 8-bit channel c at scale s with offset
// (2k + 1) / 32 is floor(c x s / 255 + (2k + 1) / 32), without dither floor(c x s / 255 + 1/2),
// that is floor((c s + 127) / 255). The loops below are what a programmer would write for each
// conversion by hand, with the divisions by 255 done as floor(u / 255) = (u + 1 + (u >> 8)) >> 8
// (exact for u below 65535); the check before timing compares them with ours.

constexpr uint32_t DITHER_SIXTEENTHS[4][4] = {{15, 7, 13, 5}, {3, 11, 1, 9}, {12, 4, 14, 6}, {0, 8, 2, 10}};

inline uint32_t Div255(uint32_t u) { return (u + 1 + (u >> 8)) >> 8; }

// The dither offset of every pixel of a row, for each row phase, as floor(255 (2k + 1) / 32):
// since c s 32 is a multiple of 32, floor((c s 32 + 255 (2k + 1)) / 8160) is
// floor((c s + floor(255 (2k + 1) / 32)) / 255). Read along with the pixels, so that the loop
// vectorises.
const std::vector<uint32_t>& RowOffsets() {
    static const std::vector<uint32_t> offsets = [] {
        std::vector<uint32_t> o(4 * size_t(SIZE));
        for (uint32_t phase = 0; phase < 4; ++phase)
            for (uint32_t x = 0; x < SIZE; ++x) o[phase * size_t(SIZE) + x] = 255 * (2 * DITHER_SIXTEENTHS[phase][x & 3] + 1) / 32;
        return o;
    }();
    return offsets;
}

template <uint32_t RS, uint32_t GS, uint32_t BS, uint32_t GSHIFT, uint32_t RSHIFT, bool DITHER>
void Pack16Loop(const uint32_t* src, uint8_t* dst, uint32_t dstPitch) {
    const uint32_t* rowOffsets = RowOffsets().data();
    for (uint32_t y = 0; y < SIZE; ++y) {
        const uint32_t* in = src + size_t(y) * SIZE;
        const uint32_t* offsets = rowOffsets + (y & 3) * size_t(SIZE);
        uint16_t* out = reinterpret_cast<uint16_t*>(dst + size_t(y) * dstPitch);
        for (uint32_t x = 0; x < SIZE; ++x) {
            const uint32_t p = in[x];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            uint32_t rr, gg, bb;
            if (DITHER) {
                rr = Div255(r * RS + offsets[x]);
                gg = Div255(g * GS + offsets[x]);
                bb = Div255(b * BS + offsets[x]);
            } else {
                // floor((2 c s + 255) / 510) = floor((c s + 127) / 255)
                rr = Div255(r * RS + 127);
                gg = Div255(g * GS + 127);
                bb = Div255(b * BS + 127);
            }
            out[x] = uint16_t((rr << RSHIFT) | (gg << GSHIFT) | bb);
        }
    }
}

// L8 with the luminance weights as decimals, 0.2125 r + 0.7154 g + 0.0721 b, rounded half up:
// the ordinary integer formula, not our rule (the single-precision weights and truncation make
// a few levels differ by one at near ties).
void LuminanceLoop(const uint32_t* src, uint8_t* dst, uint32_t dstPitch) {
    for (uint32_t y = 0; y < SIZE; ++y) {
        const uint32_t* in = src + size_t(y) * SIZE;
        uint8_t* out = dst + size_t(y) * dstPitch;
        for (uint32_t x = 0; x < SIZE; ++x) {
            const uint32_t p = in[x];
            // The weights are in ten-thousandths and add up to 10000, so a grey pixel keeps its
            // value and white gives exactly 255. The 5000 is the half for rounding.
            out[x] = uint8_t((2125 * ((p >> 16) & 0xFF) + 7154 * ((p >> 8) & 0xFF) + 721 * (p & 0xFF) + 5000) / 10000);
        }
    }
}

// How far a yardstick with a different rule may be from ours: at most maxStep in any field
// word, at most maxDiffering pixels in a million differing at all. Zero for the same rule.
struct Tolerance {
    uint32_t maxStep = 0;
    double maxDifferingPerMillion = 0;
    std::string text = "identical";
};

// Ours and the integer loop once each on the photo before timing: the level must equal the
// loop's output (or stay within the tolerance); otherwise the pair fails.
bool SameOutput(const Texture& t, const YardstickBuffer& plain, uint32_t pitch, uint32_t bytes,
                const Tolerance& tolerance, std::string* why) {
    D3DLOCKED_RECT locked{};
    if (FAILED(t.top->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
    uint64_t differing = 0;
    uint32_t worst = 0;
    for (uint32_t y = 0; y < SIZE; ++y) {
        const uint8_t* a = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        const uint8_t* b = plain.data() + size_t(y) * pitch;
        for (uint32_t x = 0; x < SIZE; ++x) {
            uint32_t va = 0, vb = 0;
            std::memcpy(&va, a + x * bytes, bytes);
            std::memcpy(&vb, b + x * bytes, bytes);
            if (va != vb) {
                ++differing;
                worst = std::max(worst, va > vb ? va - vb : vb - va);
            }
        }
    }
    t.top->UnlockRect();
    const double perMillion = 1e6 * double(differing) / (double(SIZE) * SIZE);
    if (worst <= tolerance.maxStep && perMillion <= tolerance.maxDifferingPerMillion) return true;
    *why = "output differs from the integer loop (" + std::to_string(differing) + " pixels, largest step " +
           std::to_string(worst) + "; allowed: " + tolerance.text + ")";
    return false;
}

void SameSize(benchmark::State& state, const std::string& pair, D3DFORMAT format, uint32_t filter,
              void (*loop)(const uint32_t*, uint8_t*, uint32_t), const Tolerance& tolerance = Tolerance(),
              bool besideMemcpy = false) {
    Texture t(SIZE, SIZE, 1, format);
    if (!t.top) {
        state.SkipWithError("no surface");
        return;
    }
    const uint32_t bytes = format == D3DFMT_L8 ? 1 : 2;
    // The hand loop writes into memory with the same padding the device gives its surfaces.
    D3DLOCKED_RECT locked{};
    uint32_t pitch = SIZE * bytes;
    if (SUCCEEDED(t.top->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        pitch = uint32_t(locked.Pitch);
        t.top->UnlockRect();
    }
    YardstickBuffer plain(size_t(pitch) * SIZE);
    // The photo in memory of the same kind as the yardsticks' and the device's (2 MiB pages
    // where granted), so that every side reads its source alike.
    YardstickBuffer photo(Photo().size() * 4);
    std::memcpy(photo.data(), Photo().data(), photo.size());
    const uint32_t* src = reinterpret_cast<const uint32_t*>(photo.data());
    const RECT whole{0, 0, LONG(SIZE), LONG(SIZE)};
    auto ours = [&] {
        return SUCCEEDED(texload::LoadSurfaceFromMemory(t.top, nullptr, nullptr, src, D3DFMT_A8R8G8B8, SIZE * 4,
                                                        nullptr, &whole, filter, 0));
    };
    std::string why = "ours failed";
    loop(src, plain.data(), pitch);
    if (!ours() || !SameOutput(t, plain, pitch, bytes, tolerance, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<Contender> peers = {{"integer_loop", [&] {
                                         loop(src, plain.data(), pitch);
                                         benchmark::DoNotOptimize(plain.data());
                                         return true;
                                     }}};
    // A memcpy that reads and writes as many bytes as the conversion: the 4-byte source read
    // and the destination written, half each way.
    const size_t traffic = size_t(SIZE) * SIZE * (4 + bytes);
    YardstickBuffer from(besideMemcpy ? traffic / 2 : 0, 1), to(besideMemcpy ? traffic / 2 : 0, 0);
    if (besideMemcpy) {
        peers.insert(peers.begin(), Contender{"memcpy", [&] {
                                                  std::memcpy(to.data(), from.data(), to.size());
                                                  benchmark::DoNotOptimize(to.data());
                                                  return true;
                                              }});
    }
    RunPair(state, pair, besideMemcpy ? "<= 2x memcpy of the same traffic" : "<= 1.5x integer loop", peers, ours);
}

// A same-size conversion to a 16-bit format beside the hand loop; before timing, the surface
// ours writes must hold exactly the loop's bytes.
void PackedSameSize(benchmark::State& state, const std::string& pair, D3DFORMAT format,
                    void (*pack)(const uint32_t*, uint8_t*, uint32_t)) {
    Texture t(SIZE, SIZE, 1, format);
    D3DLOCKED_RECT locked{};
    if (!t.top || FAILED(t.top->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        bench::Fail(state, "no surface");
        return;
    }
    const uint32_t pitch = uint32_t(locked.Pitch);  // the loop writes with the surface's padding
    t.top->UnlockRect();
    YardstickBuffer plain(size_t(pitch) * SIZE);
    const uint32_t* src = Photo().data();
    const RECT whole{0, 0, LONG(SIZE), LONG(SIZE)};
    auto ours = [&] {
        return SUCCEEDED(texload::LoadSurfaceFromMemory(t.top, nullptr, nullptr, src, D3DFMT_A8R8G8B8, SIZE * 4,
                                                        nullptr, &whole, texload::FILTER_NONE, 0));
    };
    auto loop = [&] {
        pack(src, plain.data(), pitch);
        benchmark::DoNotOptimize(plain.data());
        return true;
    };
    const bool checked = CheckPair(state, pair, [&]() -> std::string {
        if (!plain.data() || !ours()) return "conversion failed";
        loop();
        if (FAILED(t.top->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return "cannot read the surface";
        const std::string difference = bench::FirstDifference(static_cast<const uint8_t*>(locked.pBits), pitch,
                                                              plain.data(), pitch, size_t(SIZE) * 2, SIZE);
        t.top->UnlockRect();
        return difference;
    });
    if (checked) RunPair(state, pair, "<= 1.5x integer loop", {{"integer_loop", loop}}, ours);
}

void BM_ToR5G6B5(benchmark::State& state) {
    PackedSameSize(state, "A8R8G8B8 -> R5G6B5, same size", D3DFMT_R5G6B5, &Pack16Loop<31, 63, 31, 5, 11, false>);
}
void BM_ToR5G6B5Dither(benchmark::State& state) {
    SameSize(state, "A8R8G8B8 -> R5G6B5 dithered, same size", D3DFMT_R5G6B5,
             texload::FILTER_NONE | texload::FILTER_DITHER, &Pack16Loop<31, 63, 31, 5, 11, true>);
}
void BM_ToX1R5G5B5(benchmark::State& state) {
    PackedSameSize(state, "A8R8G8B8 -> X1R5G5B5, same size", D3DFMT_X1R5G5B5, &Pack16Loop<31, 31, 31, 5, 10, false>);
}
void BM_ToL8(benchmark::State& state) {
    SameSize(state, "A8R8G8B8 -> L8, same size", D3DFMT_L8, texload::FILTER_NONE, &LuminanceLoop,
             Tolerance{1, 1000, "levels one apart on at most 0.1% of pixels"}, true);
}

// ---- DXT ------------------------------------------------------------------------------------

// Root-mean-square error over the colour channels (and alpha for DXT5) of blocks decoded with
// our decoders (the block layouts are the standard ones) against the source words.
double BlockRmse(const uint8_t* blocks, size_t blockPitch, bool dxt5, const std::vector<uint32_t>& image) {
    double sum = 0;
    const uint32_t channels = dxt5 ? 4 : 3;
    for (uint32_t by = 0; by < SIZE / 4; ++by) {
        for (uint32_t bx = 0; bx < SIZE / 4; ++bx) {
            // blockPitch is the number of bytes from one row of blocks to the next, not from one
            // row of pixels. A DXT1 block takes 8 bytes, a DXT5 block 16.
            const uint8_t* block = blocks + size_t(by) * blockPitch + size_t(bx) * (dxt5 ? 16 : 8);
            uint32_t tile[16];
            if (dxt5) texload::DecompressInterpolatedAlphaBlock(block, tile);
            else texload::DecompressColorBlock(block, tile);
            for (int i = 0; i < 16; ++i) {
                // Texels are numbered row by row within the block: i = 6 is row 1, column 2.
                const uint32_t original = image[size_t(by * 4 + i / 4) * SIZE + bx * 4 + i % 4];
                for (uint32_t c = 0; c < channels; ++c) {
                    // Channels are compared from the low byte up: blue, green, red, then alpha.
                    // Three channels therefore leave out alpha.
                    const double d = double((tile[i] >> (8 * c)) & 0xFF) - double((original >> (8 * c)) & 0xFF);
                    sum += d * d;
                }
            }
        }
    }
    // The mean is over channel samples, not pixels, so an error of 2 in every channel gives 2
    // whether three or four channels are counted.
    return std::sqrt(sum / (double(SIZE) * SIZE * channels));
}

// Bounds on the error of each encoder's blocks against the source (RMSE per channel, 0-255), a
// few per cent above what each reaches (DXT1 ours 2.81, stb_dxt 2.25; DXT5 ours 2.43, stb_dxt
// 1.95), so that an encoder that stops doing its work fails the pair instead of timing faster.
// The peer's blocks differ from ours, so each is checked against the source.
struct DxtBounds {
    double ours, stb;
};
constexpr DxtBounds DXT1_RMSE_BOUNDS{2.90, 2.33};
constexpr DxtBounds DXT5_RMSE_BOUNDS{2.50, 2.01};

// One surface conversion, A8R8G8B8 memory into a DXT surface (what LoadSurfaceFromMemory does
// for every level of a DXT texture load), beside stb_dxt compressing the same pixels block by
// block from RGBA bytes.
void Dxt(benchmark::State& state, bool dxt5) {
    const std::string pair = dxt5 ? "A8R8G8B8 -> DXT5 surface conversion" : "A8R8G8B8 -> DXT1 surface conversion (opaque)";
    const std::vector<uint32_t>& image = dxt5 ? Photo() : OpaquePhoto();
    Texture t(SIZE, SIZE, 1, dxt5 ? D3DFMT_DXT5 : D3DFMT_DXT1);
    if (!t.top) {
        bench::Fail(state, "no surface");
        return;
    }
    const RECT whole{0, 0, LONG(SIZE), LONG(SIZE)};
    auto ours = [&] {
        return SUCCEEDED(texload::LoadSurfaceFromMemory(t.top, nullptr, nullptr, image.data(), D3DFMT_A8R8G8B8,
                                                        SIZE * 4, nullptr, &whole, texload::FILTER_NONE, 0));
    };
    std::vector<Contender> peers;
#if defined(TEXLOAD_HAVE_STB)
    const size_t blockBytes = dxt5 ? 16 : 8;
    std::vector<uint8_t> stbBlocks(size_t(SIZE / 4) * (SIZE / 4) * blockBytes);
    const std::vector<uint8_t>& rgba = RgbaBytes(!dxt5);
    peers.push_back({"stb_dxt", [&] {
                         uint8_t* out = stbBlocks.data();
                         for (uint32_t by = 0; by < SIZE / 4; ++by) {
                             for (uint32_t bx = 0; bx < SIZE / 4; ++bx, out += blockBytes) {
                                 uint8_t tile[64];
                                 for (uint32_t r = 0; r < 4; ++r)
                                     std::memcpy(&tile[16 * r], &rgba[(size_t(by * 4 + r) * SIZE + bx * 4) * 4], 16);
                                 stb_compress_dxt_block(out, tile, dxt5 ? 1 : 0, STB_DXT_NORMAL);
                             }
                         }
                         benchmark::DoNotOptimize(stbBlocks.data());
                         return true;
                     }});
#endif
    const DxtBounds bounds = dxt5 ? DXT5_RMSE_BOUNDS : DXT1_RMSE_BOUNDS;
    const bool checked = CheckPair(state, pair, [&]() -> std::string {
        D3DLOCKED_RECT locked{};
        if (!ours() || FAILED(t.top->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return "ours failed";
        const double mine = BlockRmse(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), dxt5, image);
        t.top->UnlockRect();
        SetExtra(state, pair, "rmse_ours", mine);
        if (!(mine <= bounds.ours)) return "RMSE of ours " + std::to_string(mine) + " above " + std::to_string(bounds.ours);
#if defined(TEXLOAD_HAVE_STB)
        peers[0].run();
        const double theirs = BlockRmse(stbBlocks.data(), (SIZE / 4) * blockBytes, dxt5, image);
        SetExtra(state, pair, "rmse_stb_dxt", theirs);
        if (!(theirs <= bounds.stb)) return "RMSE of stb_dxt " + std::to_string(theirs) + " above " + std::to_string(bounds.stb);
#endif
        return {};
    });
    if (checked) RunPair(state, pair, "< 1x stb_dxt; RMSE of both", peers, ours);
}

void BM_ToDxt1(benchmark::State& state) { Dxt(state, false); }
void BM_ToDxt5(benchmark::State& state) { Dxt(state, true); }

// ---- DXT file load --------------------------------------------------------------------------

// A DDS file of the opaque photo as DXT1 with its full chain (our encoder's blocks, made once by
// loading the PNG into a DXT1 texture), the levels largest first and packed tightly; and where
// its payload starts.
struct DdsFile {
    std::string bytes;
    size_t payload = 0;
};

const DdsFile& Dxt1DdsFile() {
    static const DdsFile file = [] {
        DdsFile f;
        IDirect3DTexture8* texture = nullptr;
        const std::string& png = PngFile(false);
        if (FAILED(texload::LoadTextureFromMemoryEx(Device(), png.data(), UINT(png.size()), texload::DEFAULT_VALUE,
                                                    texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0, D3DFMT_DXT1,
                                                    D3DPOOL_MANAGED, texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0,
                                                    nullptr, nullptr, &texture)))
            return f;
        uint8_t header[texload::DDS_MAX_HEADER_BYTES];
        size_t headerBytes = 0;
        const texload::DdsDescription description{D3DFMT_DXT1, SIZE, SIZE, texture->GetLevelCount()};
        if (SUCCEEDED(texload::MakeDdsHeader(description, texload::DDS_HEADER_CLASSIC, header, &headerBytes))) {
            f.bytes.assign(reinterpret_cast<const char*>(header), headerBytes);
            f.payload = headerBytes;
            for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
                const uint32_t side = std::max<uint32_t>(SIZE >> level, 1);
                const size_t rowBytes = size_t(texload::FormatRowBytes(D3DFMT_DXT1, side));
                const uint32_t rows = texload::FormatRowCount(D3DFMT_DXT1, side);
                D3DLOCKED_RECT locked{};
                if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) {
                    f.bytes.clear();
                    break;
                }
                for (uint32_t y = 0; y < rows; ++y)
                    f.bytes.append(static_cast<const char*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), rowBytes);
                texture->UnlockRect(level);
            }
        }
        texture->Release();
        return f;
    }();
    return file;
}

// "" when loading the file gives a DXT1 texture whose every level holds the file's blocks.
std::string CheckDdsLoad(const DdsFile& file) {
    if (file.bytes.empty()) return "cannot make the DDS file";
    IDirect3DTexture8* texture = nullptr;
    if (FAILED(texload::LoadTextureFromMemoryEx(Device(), file.bytes.data(), UINT(file.bytes.size()), texload::DEFAULT_VALUE,
                                                texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_MANAGED, texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0,
                                                nullptr, nullptr, &texture)))
        return "load failed";
    std::string problem;
    D3DSURFACE_DESC desc{};
    if (texture->GetLevelCount() != FULL_CHAIN || FAILED(texture->GetLevelDesc(0, &desc)) || desc.Format != D3DFMT_DXT1)
        problem = "texture of another format or chain";
    size_t offset = file.payload;
    for (uint32_t level = 0; problem.empty() && level < FULL_CHAIN; ++level) {
        const uint32_t side = std::max<uint32_t>(SIZE >> level, 1);
        const size_t rowBytes = size_t(texload::FormatRowBytes(D3DFMT_DXT1, side));
        const uint32_t rows = texload::FormatRowCount(D3DFMT_DXT1, side);
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) {
            problem = "cannot read a level";
            break;
        }
        const std::string difference =
            bench::FirstDifference(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch),
                                   reinterpret_cast<const uint8_t*>(file.bytes.data()) + offset, rowBytes, rowBytes, rows);
        texture->UnlockRect(level);
        if (!difference.empty()) problem = "level " + std::to_string(level) + ", " + difference;
        offset += rowBytes * rows;
    }
    texture->Release();
    return problem;
}

// A real file load of a DXT texture: the file's levels are copied into the texture as they
// are. The yardstick copies the file's blocks into fresh memory, as the texture's levels are.
void BM_DdsDxt1ToTexture(benchmark::State& state) {
    const DdsFile& file = Dxt1DdsFile();
    const std::string pair = "DDS DXT1 file, full chain -> DXT1 texture";
    if (!CheckPair(state, pair, [&] { return CheckDdsLoad(file); })) return;
    const size_t payload = file.bytes.size() - file.payload;
    RunPair(state, pair, "(no goal set)",
            {{"memcpy",
              [&] {
                  uint8_t* copy = static_cast<uint8_t*>(std::malloc(payload));
                  if (!copy) return false;
                  std::memcpy(copy, file.bytes.data() + file.payload, payload);
                  benchmark::DoNotOptimize(copy);
                  std::free(copy);
                  return true;
              }}},
            [&] { return LoadTexture(file.bytes, FULL_CHAIN); });
}

// ---- Tent resize ----------------------------------------------------------------------------

// stb_image_resize's triangle filter weighs the source by its own rule and rounds in floating
// point, so its pixels differ from our tent's by a little; beyond this mean difference (over all
// four channels) one of the two resamples another picture.
constexpr double TENT_MEAN_ABS_BOUND = 0.25;  // 0.13 measured

void BM_TentResize(benchmark::State& state) {
    const std::string pair = "tent resize 2048 -> 1000, A8R8G8B8";
    Texture t(RESIZED, RESIZED, 1, D3DFMT_A8R8G8B8);
    if (!t.top) {
        bench::Fail(state, "no surface");
        return;
    }
    const RECT whole{0, 0, LONG(SIZE), LONG(SIZE)};
    auto ours = [&] {
        return SUCCEEDED(texload::LoadSurfaceFromMemory(t.top, nullptr, nullptr, Photo().data(), D3DFMT_A8R8G8B8,
                                                        SIZE * 4, nullptr, &whole, texload::FILTER_TRIANGLE, 0));
    };
    std::vector<Contender> peers;
#if defined(TEXLOAD_HAVE_STB)
    std::vector<uint8_t> resized(size_t(RESIZED) * RESIZED * 4);
    // Alpha resampled like the colours and the edges wrapped, as the tent filter does by default.
    peers.push_back({"stb_image_resize", [&] {
                         return stbir_resize_uint8_generic(RgbaBytes(false).data(), SIZE, SIZE, SIZE * 4,
                                                           resized.data(), RESIZED, RESIZED, RESIZED * 4, 4, 3,
                                                           STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_WRAP,
                                                           STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr) != 0;
                     }});
    const bool checked = CheckPair(state, pair, [&]() -> std::string {
        D3DLOCKED_RECT locked{};
        if (!ours() || !peers[0].run() || FAILED(t.top->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return "a resize failed";
        const std::vector<uint8_t> mine =
            PackRows(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), size_t(RESIZED) * 4, RESIZED);
        t.top->UnlockRect();
        const bench::SampleError e = bench::CompareSamples(mine.data(), 4, WORD_ORDER, resized.data(), 4, RGBA_ORDER, 4,
                                                           size_t(RESIZED) * RESIZED);
        SetExtra(state, pair, "mean_abs_vs_stb", e.meanAbs);
        if (e.meanAbs > TENT_MEAN_ABS_BOUND) return "ours and stb_image_resize differ beyond the bound: " + bench::Describe(e);
        return {};
    });
    if (!checked) return;
#endif
    RunPair(state, pair, "< 1x stb_image_resize", peers, ours);
}

// ---- Demo frame -----------------------------------------------------------------------------

#if defined(TEXLOAD_HAVE_RENDER)
void BM_DemoFrame(benchmark::State& state) {
    constexpr UINT WIDTH = 400, HEIGHT = 300;
    char previous[4096];
    bool ready = getcwd(previous, sizeof previous) && chdir(TEXLOAD_APP_DIR) == 0;
    ready = ready && SUCCEEDED(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), WIDTH, HEIGHT,
                                                    &glimmerpane::g_device)) &&
            glimmerpane::CreateSceneObjects();
    if (chdir(previous) != 0) ready = false;
    IDirect3DSurface8* back = nullptr;
    D3DLOCKED_RECT locked{};
    if (!ready || FAILED(glimmerpane::g_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        bench::Fail(state, "cannot set up the demo's scene");
        glimmerpane::ReleaseDirect3D();
        return;
    }
    // The frame renders into the back buffer; memset writes the same bytes once.
    if (SUCCEEDED(back->LockRect(&locked, nullptr, 0))) back->UnlockRect();
    uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
    const size_t bytes = size_t(locked.Pitch) * HEIGHT;
    int value = 0;
    const std::string pair = "demo frame 400x300, trilinear (RenderFrame)";
    // memset does not draw, so the check is of ours alone: a frame over a cleared back buffer
    // must leave a picture (more than a handful of distinct pixels), not one colour.
    const bool checked = CheckPair(state, pair, [&]() -> std::string {
        if (!bits) return "cannot reach the back buffer";
        std::memset(bits, 0, bytes);
        if (!glimmerpane::RenderFrame()) return "RenderFrame failed";
        std::vector<uint32_t> seen;
        for (UINT y = 0; y < HEIGHT && seen.size() < 64; y += 7) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(bits + size_t(y) * size_t(locked.Pitch));
            for (UINT x = 0; x < WIDTH && seen.size() < 64; x += 3)
                if (std::find(seen.begin(), seen.end(), row[x]) == seen.end()) seen.push_back(row[x]);
        }
        return seen.size() >= 64 ? std::string() : "the frame holds only " + std::to_string(seen.size()) + " colours";
    });
    if (!checked) {
        back->Release();
        glimmerpane::ReleaseDirect3D();
        return;
    }
    RunPair(state, pair, ">= 2000 frames/s",
            {{"memset",
              [&] {
                  std::memset(bits, value++ & 0xFF, bytes);
                  benchmark::DoNotOptimize(bits);
                  return true;
              }}},
            [] { return glimmerpane::RenderFrame(); });
    back->Release();
    glimmerpane::ReleaseDirect3D();
    const std::vector<double>& ours = Records()[pair].seconds["ours"];
    if (!ours.empty()) SetExtra(state, pair, "frames_per_s", 1.0 / Median(ours));
}
#endif

// Prints one row per peer, computed from the pooled samples, so the figures can differ slightly
// from the per-repetition counters. Pairs excluded by a benchmark filter never registered and do
// not appear.
void PrintSummary() {
    std::printf("\nSummary (medians over every iteration of every repetition; ratio = ours / peer)\n");
    std::printf("%-52s %10s  %-18s %10s %8s  %s\n", "pair", "ours ms", "peer", "peer ms", "ratio", "goal");
    for (const std::string& name : RecordOrder()) {
        PairRecord& r = Records()[name];
        const double ours = Median(r.seconds["ours"]);
        // Only a pair's first row carries its title and goal; further peers, such as stb_image
        // after libjpeg, follow with these columns blank.
        bool first = true;
        for (const std::string& peer : r.order) {
            const double theirs = Median(r.seconds[peer]);
            std::printf("%-52s %10.3f  %-18s %10.3f %8.3f  %s\n", first ? name.c_str() : "", ours * 1e3,
                        peer.c_str(), theirs * 1e3, theirs > 0 ? ours / theirs : 0.0, first ? r.goal.c_str() : "");
            first = false;
        }
        // A pair without peers would otherwise print no row at all.
        if (r.order.empty()) std::printf("%-52s %10.3f  %-18s %10s %8s  %s\n", name.c_str(), ours * 1e3, "(none)", "-", "-", r.goal.c_str());
        for (const auto& [key, value] : r.extra) std::printf("%-52s %10s  %s = %.4f\n", "", "", key.c_str(), value);
    }
}

// The summary again as rows of the README's performance table (work | ours | beside | ratio |
// goal), medians in milliseconds, and each pair's other figures below the table.
void PrintTableRows() {
    std::printf("\n| work | ours | beside | ratio | goal |\n|---|---|---|---|---|\n");
    for (const std::string& name : RecordOrder()) {
        PairRecord& r = Records()[name];
        const double ours = Median(r.seconds["ours"]);
        std::string beside, ratio;
        for (const std::string& peer : r.order) {
            const double theirs = Median(r.seconds[peer]);
            char cell[160];
            std::snprintf(cell, sizeof cell, "%s%s %.2f ms", beside.empty() ? "" : "; ", peer.c_str(), theirs * 1e3);
            beside += cell;
            std::snprintf(cell, sizeof cell, "%s%.2f", ratio.empty() ? "" : "; ", theirs > 0 ? ours / theirs : 0.0);
            ratio += cell;
        }
        std::printf("| %s | %.2f ms | %s | %s | %s |\n", name.c_str(), ours * 1e3, beside.empty() ? "-" : beside.c_str(),
                    ratio.empty() ? "-" : ratio.c_str(), r.goal.c_str());
    }
    std::printf("\n");
    for (const std::string& name : RecordOrder())
        for (const auto& [key, value] : Records()[name].extra) std::printf("%s: %s = %.4f\n", name.c_str(), key.c_str(), value);
}

void PrintReport() {
    PrintSummary();
    PrintTableRows();
}

// The lowest processor this process may run on; it runs there alone from now on.
void PinToOneProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // If the permitted set cannot be read, the process goes on unpinned.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) std::printf("pinned to processor %d\n", cpu);
        // Stops after the first permitted processor whether or not pinning worked; the message
        // appears only if it did.
        return;
    }
}

}  // namespace

BENCHMARK(BM_PngRgbaToTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbToTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegToTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegToTopLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxMipChain)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToR5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToR5G6B5Dither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToX1R5G5B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToL8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsDxt1ToTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TentResize)->Unit(benchmark::kMillisecond);
#if defined(TEXLOAD_HAVE_RENDER)
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond);
#endif

// Each pair runs for at least a second unless --benchmark_min_time says otherwise.
int main(int argc, char** argv) {
    PinToOneProcessor();
    return bench::Main(argc, argv, 1.0, PrintReport);
}
