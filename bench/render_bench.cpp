// Frames per second of the demo's RenderFrame on an offscreen software device at 400 by 300,
// beside a plain memset of the same back buffer in the same run (the cost of touching every
// pixel once, which clearing alone already does).
#include <benchmark/benchmark.h>

#ifdef TEXLOAD_HAVE_RENDER
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "glimmerpane.h"
#include "software_device.h"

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

}  // namespace

BENCHMARK_MAIN();

#else
#include <cstdio>

int main() {
    std::printf("render_bench: the demo is not built (no SDL2), so there is no frame to measure\n");
    return 0;
}
#endif
