// The decoder targets: every decoder on its own and DecodeImageFile, each on an exact-size heap
// copy of the input, with the decoded record checked against the decoders' contract and every
// byte it describes read, so that a row left in the file image that runs past the data traps.
#include <cstdio>
#include <cstring>
#include <memory>

#include <texload/types.h>
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "fuzz/fuzz_targets.h"

#include "fuzz/sanitizer_heap.h"
#include "tests/support/decoded_record_check.h"

namespace texload::fuzz {
namespace {

using Decoder = HRESULT (*)(DecodedImage&, const void*, uint32_t, const DecodeOptions&) noexcept;

constexpr DecodeOptions FUZZ_LIMITS = {FUZZ_MAX_PIXELS, false};

// Row buffers sized by the width alone (libpng's for a million-pixel row of 16-bit RGBA, libjpeg's
// for a 65500-pixel row) stay well below this, and so does what a decode within FUZZ_LIMITS
// allocates (libjpeg's memory limit included).
constexpr uint64_t DECODE_HEAP_BASE = uint64_t(64) << 20;

// The input in a heap block of exactly its size: a read even one byte past the end traps.
class ExactCopy {
public:
    ExactCopy(const uint8_t* data, size_t size) : bytes_(new uint8_t[size]), size_(size) {
        if (size) std::memcpy(bytes_.get(), data, size);
    }
    const uint8_t* data() const { return bytes_.get(); }
    uint32_t size() const { return uint32_t(size_); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// One record of a successful decode: its shape, and every byte of its rows and palette read.
void TouchRecord(const DecodedImage& image, const uint8_t* file, size_t size) {
    const std::string fault = test::CheckDecodedRecord(image, file, size);
    Require(fault.empty(), fault.c_str());
}

// Every record of the decode: the head, its mip chain, and each cube face with its mip chain.
void TouchImage(const DecodedImage& image, const uint8_t* file, size_t size) {
    for (const DecodedImage* face = &image; face; face = face->nextFace) {
        for (const DecodedImage* level = face; level; level = level->nextMip) {
            TouchRecord(*level, file, size);
            Require(level == face || level->nextFace == nullptr, "a mip level with a cube face");
        }
    }
}

void RunDecoder(Decoder decode, bool mayBeNotImplemented, const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return;
    const ExactCopy file(data, size);
    const HeapBudget budget(DECODE_HEAP_BASE, size);
    DecodedImage image;
    const HRESULT hr = decode(image, file.data(), file.size(), FUZZ_LIMITS);
    budget.Check();
    Require(hr == S_OK || hr == E_FAIL || hr == E_OUTOFMEMORY || (mayBeNotImplemented && hr == E_NOTIMPL),
            "decoder result outside S_OK, E_FAIL, E_OUTOFMEMORY");
    if (hr == S_OK) TouchImage(image, file.data(), file.size());
    // On failure the record's destructor frees what the decoder left; LeakSanitizer checks it.
}

// Bytes in use on the heap relative to an arbitrary origin, and the highest value seen since
// the last reset; kept by the sanitizer allocator's hooks (fuzzing is single-threaded).
int64_t heapInUse = 0;
int64_t heapPeak = 0;

#ifdef TEXLOAD_SANITIZER_HEAP
void OnMalloc(const volatile void*, size_t size) {
    heapInUse += int64_t(size);
    if (heapInUse > heapPeak) heapPeak = heapInUse;
}
void OnFree(const volatile void* p) {
    if (p) heapInUse -= int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p)));
}
#endif

void WatchHeap() {
#ifdef TEXLOAD_SANITIZER_HEAP
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
#endif
    heapPeak = heapInUse;
}

}  // namespace

HeapBudget::HeapBudget(uint64_t base, size_t size) : limit_(base + LEGAL_EXPANSION * uint64_t(size)) {
    WatchHeap();
    start_ = heapInUse;
}

void HeapBudget::Check() const {
    Require(heapPeak - start_ <= int64_t(limit_), "heap use beyond what the input can fill");
}

void Broken(const char* what) {
    std::fprintf(stderr, "fuzz target: broken promise: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

void DecodeBmpTarget(const uint8_t* data, size_t size) { RunDecoder(DecodeBmp, true, data, size); }
void DecodeDibTarget(const uint8_t* data, size_t size) { RunDecoder(DecodeDib, true, data, size); }
void DecodePngTarget(const uint8_t* data, size_t size) { RunDecoder(DecodePng, false, data, size); }
void DecodeJpegTarget(const uint8_t* data, size_t size) { RunDecoder(DecodeJpeg, false, data, size); }
void DecodeTgaTarget(const uint8_t* data, size_t size) { RunDecoder(DecodeTga, false, data, size); }
void DecodePpmTarget(const uint8_t* data, size_t size) { RunDecoder(DecodePpm, false, data, size); }
// Both readings of a DDS file: the plain one, and the one that takes volumes as volumes.
void DecodeDdsTarget(const uint8_t* data, size_t size) {
    RunDecoder(DecodeDds, false, data, size);
    RunDecoder(
        [](DecodedImage& image, const void* bytes, uint32_t n, const DecodeOptions& limits) noexcept {
            DecodeOptions volumes = limits;
            volumes.volumes = true;
            return DecodeDds(image, bytes, n, volumes);
        },
        false, data, size);
}

void DecodeImageFileTarget(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return;
    const ExactCopy file(data, size);
    const HeapBudget budget(DECODE_HEAP_BASE, size);
    DecodedImage image;
    ImageInfo info;
    std::memset(&info, 0xA5, sizeof info);
    const HRESULT hr = DecodeImageFile(image, file.data(), file.size(), &info, FUZZ_LIMITS);
    budget.Check();
    if (hr != S_OK) {
        Require(hr == ERR_INVALID_DATA || hr == E_OUTOFMEMORY,
                "DecodeImageFile result outside S_OK, ERR_INVALID_DATA, E_OUTOFMEMORY");
        Require(!image.bits && !image.palette && !image.nextMip && !image.nextFace, "failed decode left a record");
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);
        for (size_t i = 0; i < sizeof info; ++i) Require(raw[i] == 0xA5, "failed decode wrote the image information");
        return;
    }
    TouchImage(image, file.data(), file.size());
    uint32_t levels = 0;
    for (const DecodedImage* level = &image; level; level = level->nextMip) ++levels;
    Require(info.width == uint32_t(image.rect.right) && info.height == uint32_t(image.rect.bottom) &&
                info.depth == 1 && info.mipLevels == levels && info.format == image.format,
            "image information does not describe the decoded record");
}

namespace {
constexpr Target TARGETS[] = {
    {"decode_bmp", DecodeBmpTarget},   {"decode_dib", DecodeDibTarget},
    {"decode_png", DecodePngTarget},   {"decode_jpeg", DecodeJpegTarget},
    {"decode_tga", DecodeTgaTarget},   {"decode_ppm", DecodePpmTarget},
    {"decode_dds", DecodeDdsTarget},   {"decode_image_file", DecodeImageFileTarget},
    {"load_texture", LoadTextureTarget},  {"load_cube_volume", LoadCubeVolumeTarget},
};
static_assert(sizeof(TARGETS) / sizeof(TARGETS[0]) == 10, "seven decoders, detection and the whole loads");
}  // namespace

const Target* AllTargets(size_t* count) {
    *count = sizeof(TARGETS) / sizeof(TARGETS[0]);
    return TARGETS;
}

const Target* FindTarget(const char* name) {
    for (const Target& t : TARGETS)
        if (std::strcmp(t.name, name) == 0) return &t;
    return nullptr;
}

}  // namespace texload::fuzz
