// Frames per second of the demo's RenderFrame on an offscreen software device at 400 by 300,
// beside a plain memset of the same back buffer in the same run (the cost of touching every
// pixel once, which clearing alone already does); and, when an X display is at hand (run it
// under xvfb-run, as bench/window_fps.sh does), of the demo's whole loop in its real window:
// one message looked at, RenderFrame and the Present that shows the frame in the window.
#include <benchmark/benchmark.h>

#ifdef TEXLOAD_HAVE_RENDER
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glimmerpane.h"
#include <texload/software_device.h>
#include <texload/windows_ui.h>

#ifdef TEXLOAD_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

// Two benchmarks use software devices of the same size: one draws the demo's frames through the
// glimmerpane globals, the other fills a locked back buffer with memset. Each publishes a counter
// named fps, which the reporter collects as runs are printed, then turns into one ratio at the
// end. Without TEXLOAD_HAVE_RENDER the program just prints a message and exits with 0.
constexpr UINT WIDTH = 400, HEIGHT = 300;

// The demo's scene on an offscreen device; text.png comes from the program's folder.
bool SetUpScene(UINT width = WIDTH, UINT height = HEIGHT) {
    char previous[4096];
    if (!getcwd(previous, sizeof previous) || chdir(TEXLOAD_APP_DIR) != 0) return false;
    bool ok = SUCCEEDED(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), width, height,
                                             &glimmerpane::g_device)) &&
              glimmerpane::CreateSceneObjects();
    if (chdir(previous) != 0) ok = false;
    return ok;
}

// The back buffer of the current device, as X8R8G8B8 words row after row (empty on failure).
std::vector<uint32_t> BackBufferPixels() {
    std::vector<uint32_t> pixels;
    IDirect3DSurface8* back = nullptr;
    D3DLOCKED_RECT lr;
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(glimmerpane::g_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        SUCCEEDED(back->GetDesc(&desc)) && SUCCEEDED(back->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        pixels.resize(size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[size_t(y) * desc.Width],
                        static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, desc.Width * 4);
        back->UnlockRect();
    }
    if (back) back->Release();
    return pixels;
}

void BM_RenderFrame(benchmark::State& state) {
    if (!SetUpScene()) {
        state.SkipWithError("cannot set up the demo's scene (text.png, device)");
        glimmerpane::ReleaseDirect3D();
        return;
    }
    // Before timing: the frame equals the one the rasteriser's general path draws (the same
    // modulation with its arguments swapped, which the fast path does not take).
    glimmerpane::RenderFrame();
    const std::vector<uint32_t> fast = BackBufferPixels();
    IDirect3DDevice8* d = glimmerpane::g_device;
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    glimmerpane::RenderFrame();
    const std::vector<uint32_t> general = BackBufferPixels();
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    if (fast.empty() || fast != general) {
        state.SkipWithError("the frame differs from the general path's");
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
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef TEXLOAD_HAVE_X11
// The demo's frame drawn offscreen at the window's client size, as X8R8G8B8 words row after
// row: the yardstick of what the window must show.
std::vector<uint32_t> OffscreenFrame(UINT width, UINT height) {
    std::vector<uint32_t> frame;
    if (!SetUpScene(width, height)) {
        glimmerpane::ReleaseDirect3D();
        return frame;
    }
    glimmerpane::RenderFrame();
    frame = BackBufferPixels();
    glimmerpane::ReleaseDirect3D();
    return frame;
}

// The X window whose name is name, below root.
Window FindWindow(Display* display, Window root, const char* name) {
    Window parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) && title) {
            if (std::strcmp(title, name) == 0) found = children[i];
            XFree(title);
        }
        if (!found) found = FindWindow(display, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Whether the X server shows frame (width x height) in the demo's window: its picture read
// back from the server, not from the process.
bool WindowShows(const std::vector<uint32_t>& frame, UINT width, UINT height) {
    GdiFlush();  // the frames presented so far are on the screen
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XSetErrorHandler(IgnoreXError);  // a window not yet mapped fails the read, not the program
    bool same = false;
    const Window window = FindWindow(display, DefaultRootWindow(display), "Glimmerpane 2");
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (window && XGetWindowAttributes(display, window, &attributes) &&
        attributes.map_state == IsViewable && UINT(attributes.width) == width &&
        UINT(attributes.height) == height)
        image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image) {
        same = true;
        for (UINT y = 0; y < height && same; ++y)
            for (UINT x = 0; x < width && same; ++x)
                same = (XGetPixel(image, int(x), int(y)) & 0xFFFFFFu) ==
                       (frame[size_t(y) * width + x] & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return same;
}

// The demo's loop body: at most one message, then a frame, as WinMain runs it.
void LoopOnce() {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    glimmerpane::RenderFrame();
}

void BM_WindowFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display (run under xvfb-run: bench/window_fps.sh)");
        return;
    }
    // One window for the whole program: the class is registered once.
    static const bool windowReady = glimmerpane::CreateMainWindow();
    RECT client = {0, 0, 0, 0};
    if (!windowReady || !GetClientRect(glimmerpane::g_window, &client)) {
        state.SkipWithError("cannot open the demo's window");
        return;
    }
    const UINT width = UINT(client.right), height = UINT(client.bottom);
    const std::vector<uint32_t> expected = OffscreenFrame(width, height);
    if (expected.empty()) {
        state.SkipWithError("cannot draw the demo's frame offscreen");
        return;
    }
    char previous[4096];
    bool ready = windowReady && getcwd(previous, sizeof previous) && chdir(TEXLOAD_APP_DIR) == 0;
    // Argument 0: the demo's own set-up (the default profile, one thread); n: the same steps on
    // a device of a profile that draws with n threads.
    const UINT threads = UINT(state.range(0));
    if (threads == 0) {
        ready = ready && glimmerpane::InitDirect3D();
    } else if (ready) {
        SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
        profile.rasterThreads = threads;
        glimmerpane::g_d3d = CreateSoftwareDirect3D(profile);
        D3DPRESENT_PARAMETERS pp;
        std::memset(&pp, 0, sizeof pp);
        pp.BackBufferFormat = profile.displayMode.Format;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        ready = glimmerpane::g_d3d &&
                SUCCEEDED(glimmerpane::g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                           glimmerpane::g_window,
                                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                                           &glimmerpane::g_device)) &&
                glimmerpane::CreateSceneObjects();
    }
    if (chdir(previous) != 0) ready = false;
    if (!ready) {
        state.SkipWithError("cannot open the demo's window and device");
        glimmerpane::ReleaseDirect3D();
        return;
    }
    // Before timing: a few frames to let the window be mapped, then what the server shows
    // must be the offscreen frame, bit for bit.
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        LoopOnce();
        shown = i % 10 == 9 && WindowShows(expected, width, height);
    }
    if (!shown) {
        state.SkipWithError("the window does not show the offscreen frame");
        glimmerpane::ReleaseDirect3D();
        return;
    }
    for (auto _ : state) LoopOnce();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(width) + " x " + std::to_string(height) + " client area");
    const bool stillSame = WindowShows(expected, width, height);
    glimmerpane::ReleaseDirect3D();
    if (!stillSame) state.SkipWithError("after timing, the window no longer shows the offscreen frame");
}
BENCHMARK(BM_WindowFrame)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

void BM_MemsetBackBuffer(benchmark::State& state) {
    // Both start null so the failure path can tell which were obtained; the || chain stops at the
    // first failure.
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
    // Pitch is the distance between rows, so any row padding is filled and counted too.
    const size_t bytes = size_t(lr.Pitch) * HEIGHT;
    int value = 0;
    for (auto _ : state) {
        // The fill byte changes each pass, running 0 to 255 and then 0 again. The surface stays
        // locked throughout, keeping lock costs out of the timing.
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
            if (name.rfind("BM_WindowFrame", 0) == 0) window_ = fps->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (frame_ > 0 && memset_ > 0)
            std::printf("RenderFrame %.0f fps, memset %.0f fps: a frame costs %.1f memsets\n", frame_,
                        memset_, memset_ / frame_);
        if (window_ > 0) std::printf("In the window (render + present): %.0f fps\n", window_);
    }

private:
    double frame_ = 0, memset_ = 0, window_ = 0;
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
