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

// Each decoder on its own, DecodeImageFile, and a whole texture load.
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

// Null when no target has that name.
const Target* FindTarget(const char* name);
const Target* AllTargets(size_t* count);

// Memory the file cannot fill: a call may use at most base bytes plus LEGAL_EXPANSION times the
// input's size of heap at any moment, and never fail for lack of memory. The factor covers the
// largest expansion any valid file reaches (a PNG's deflate stream 1032 to 1, its 1-bit samples
// widened to 16-bit grey and alpha, its row pointers). Arithmetic-coded JPEG data has no such
// bound and is exempt. The peak is measured only in sanitizer builds (their allocator reports
// sizes); the out-of-memory rule holds everywhere.
constexpr uint64_t LEGAL_EXPANSION = 32768;
class HeapBudget {
public:
    HeapBudget(uint64_t base, const uint8_t* data, size_t size);
    // Checks the peak so far and the call's result.
    void Check(long result) const;

private:
    uint64_t limit_;
    bool exempt_;
    int64_t start_;
};

// Stops the process when a promise is broken; kept out of line so the trap's caller shows in
// the stack trace.
[[noreturn]] void Broken(const char* what);
inline void Require(bool ok, const char* what) {
    if (!ok) Broken(what);
}

}  // namespace texload::fuzz
