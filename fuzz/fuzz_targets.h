// The fuzz targets as plain functions, so that the libFuzzer programs and the regression
// replay (which runs without libFuzzer, in the ordinary and the sanitizer builds) execute the
// same code. A target returns normally when the library behaved; any broken promise (a result
// code outside the contract, a record that points outside the data, a leaked device object)
// stops the process with a trap, which libFuzzer and CTest both report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texload::fuzz {

using TargetFn = void (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;  // the fuzzer program is fuzz_<name>
    TargetFn run;
};

// Each decoder on its own, DecodeImageFile, and whole texture loads.
void DecodeBmpTarget(const uint8_t* data, size_t size);
void DecodeDibTarget(const uint8_t* data, size_t size);
void DecodePngTarget(const uint8_t* data, size_t size);
void DecodeJpegTarget(const uint8_t* data, size_t size);
void DecodeTgaTarget(const uint8_t* data, size_t size);
void DecodePpmTarget(const uint8_t* data, size_t size);
void DecodeDdsTarget(const uint8_t* data, size_t size);
void DecodeImageFileTarget(const uint8_t* data, size_t size);
// The input's last LOAD_PARAMETER_BYTES choose the load's parameters and the device; the
// bytes before them are the image file.
void LoadTextureTarget(const uint8_t* data, size_t size);
constexpr size_t LOAD_PARAMETER_BYTES = 13;
// The cube and volume loaders: the same block and one byte more (the loader and the depth).
void LoadCubeVolumeTarget(const uint8_t* data, size_t size);
constexpr size_t CUBE_VOLUME_PARAMETER_BYTES = LOAD_PARAMETER_BYTES + 1;

// Null when no target has that name.
const Target* FindTarget(const char* name);
const Target* AllTargets(size_t* count);

// Memory the file cannot fill: a call may use at most base bytes plus LEGAL_EXPANSION times the
// input's size of heap at any moment. The factor covers the largest expansion any valid file
// reaches (a PNG's deflate stream 1032 to 1, its 1-bit samples widened to 16-bit grey and alpha,
// its row pointers). Files whose data bounds nothing (a run-length bitmap that skips areas, an
// arithmetic-coded JPEG of a flat area) are held to the decoders' pixel budget instead:
// a budget of FUZZ_MAX_PIXELS keeps everything a decode within it may allocate inside the base, and a refusal
// over it is E_OUTOFMEMORY, which is therefore a valid answer. (A real allocation that large
// cannot fail quietly: it succeeds and counts in the peak, or libFuzzer's malloc limit reports
// it.) The peak is measured only in sanitizer builds, whose allocator reports sizes.
constexpr uint64_t LEGAL_EXPANSION = 32768;
constexpr uint64_t FUZZ_MAX_PIXELS = uint64_t(1) << 21;
class HeapBudget {
public:
    HeapBudget(uint64_t base, size_t size);
    // Checks the peak so far.
    void Check() const;

private:
    uint64_t limit_;
    int64_t start_;
};

// Stops the process when a promise is broken; kept out of line so the trap's caller shows in
// the stack trace.
[[noreturn]] void Broken(const char* what);
inline void Require(bool ok, const char* what) {
    if (!ok) Broken(what);
}

}  // namespace texload::fuzz
