// Frames per second of the demo's RenderFrame on an offscreen software device at 400 by 300,
// beside a plain memset of the same back buffer in the same run (the cost of touching every
// pixel once, which clearing alone already does).
#include <benchmark/benchmark.h>

#ifdef TEXLOAD_HAVE_RENDER
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glimmerpane.h"
#include <texload/software_device.h>

namespace {

constexpr UINT WIDTH = 400, HEIGHT = 300;

// The demo's scene on an offscreen device; text.png comes from the program's folder.
bool SetUpScene() {
    char previous[4096];
    if (!getcwd(previous, sizeof previous) || chdir(TEXLOAD_APP_DIR) != 0) return false;
    bool ok = SUCCEEDED(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), WIDTH, HEIGHT,
                                             &glimmerpane::g_device)) &&
              glimmerpane::CreateSceneObjects();
    if (chdir(previous) != 0) ok = false;
    return ok;
}

void BM_RenderFrame(benchmark::State& state) {
    if (!SetUpScene()) {
        state.SkipWithError("cannot set up the demo's scene (text.png, device)");
        glimmerpane::ReleaseDirect3D();
        return;
    }
    for (auto _ : state) {
        glimmerpane::RenderFrame();
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    glimmerpane::ReleaseDirect3D();
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_MemsetBackBuffer(benchmark::State& state) {
    IDirect3DDevice8* device = nullptr;
    IDirect3DSurface8* back = nullptr;
    D3DLOCKED_RECT lr;
    if (FAILED(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), WIDTH, HEIGHT, &device)) ||
        FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) ||
        FAILED(back->LockRect(&lr, nullptr, 0))) {
        state.SkipWithError("cannot lock the back buffer");
        if (back) back->Release();
        if (device) device->Release();
        return;
    }
    const size_t bytes = size_t(lr.Pitch) * HEIGHT;
    int value = 0;
    for (auto _ : state) {
        std::memset(lr.pBits, value++ & 0xFF, bytes);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    back->UnlockRect();
    back->Release();
    device->Release();
}
BENCHMARK(BM_MemsetBackBuffer)->Unit(benchmark::kMicrosecond);

// The console output, and then how many memsets of the back buffer fit in one frame.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(1) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto fps = run.counters.find("fps");
            if (fps == run.counters.end() || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_RenderFrame", 0) == 0) frame_ = fps->second.value;
            if (name.rfind("BM_MemsetBackBuffer", 0) == 0) memset_ = fps->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (frame_ > 0 && memset_ > 0)
            std::printf("RenderFrame %.0f fps, memset %.0f fps: a frame costs %.1f memsets\n", frame_,
                        memset_, memset_ / frame_);
    }

private:
    double frame_ = 0, memset_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

#else
#include <cstdio>

int main() {
    std::printf("render_bench: the demo is not built (no SDL2), so there is no frame to measure\n");
    return 0;
}
#endif
