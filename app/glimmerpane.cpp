// The demo program's window, device, vertex data and render loop.
#include "glimmerpane.h"

#include <cstring>

#include <texload/texload.h>
#include <texload/windows_ui.h>

namespace glimmerpane {

// Opens a window, sets up Direct3D 8 on it and redraws one textured quad until the window goes
// away. WinMain drives the order: the window comes first because the device is created on it, then
// the device, then the vertex buffer and texture that belong to that device. These live in the
// globals below, which the setup functions fill, RenderFrame reads on every pass and
// ReleaseDirect3D empties. The window procedure touches none of them and ends the loop only
// through the message queue.
const QuadVertex QUAD_VERTICES[4] = {
    {50.0f, 250.0f, 0.5f, 1.0f, 0xFF0000FF, 0.0f, 1.0f},   // blue
    {150.0f, 50.0f, 0.5f, 1.0f, 0xFFFF0000, 0.0f, 0.0f},   // red
    {350.0f, 50.0f, 0.5f, 1.0f, 0xFF00FF00, 1.0f, 0.0f},   // green
    {250.0f, 250.0f, 0.5f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},  // white
};
static_assert(sizeof(QUAD_VERTICES) == 112, "four vertices, 112 bytes");

HINSTANCE g_instance = nullptr;
HWND g_window = nullptr;
IDirect3D8* g_d3d = nullptr;
IDirect3DDevice8* g_device = nullptr;
IDirect3DVertexBuffer8* g_vertexBuffer = nullptr;
IDirect3DTexture8* g_texture = nullptr;

// Needs g_instance set beforehand. The class name given at registration must match the one passed
// to CreateWindowExA. Messages sent during creation reach MainWindowProc before g_window is
// assigned, so the procedure works from its own window argument.
bool CreateMainWindow() {
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = g_instance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "Glimmerpane";
    wc.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    if (!RegisterClassExA(&wc)) return false;

    g_window = CreateWindowExA(WS_EX_CLIENTEDGE, "Glimmerpane", "Glimmerpane 2",
                               WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 400, 300,
                               GetDesktopWindow(), nullptr, g_instance, nullptr);
    return g_window != nullptr;
}

// Shutdown is a chain: Escape posts WM_CLOSE, which destroys the window, whose WM_DESTROY posts
// WM_QUIT, which the loop in WinMain picks up.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            break;
        case WM_CLOSE:
            DestroyWindow(window);
            break;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) PostMessageA(window, WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool InitDirect3D() {
    g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_d3d) return false;

    D3DDISPLAYMODE mode;
    if (FAILED(g_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return false;

    // Windowed, one discarded back buffer of the window's client size in the display format.
    D3DPRESENT_PARAMETERS pp;
    // Zero width and height make Direct3D take the size from the window, and the zeroed
    // depth-stencil fields mean no depth buffer, so the Clear calls pass D3DCLEAR_TARGET alone.
    std::memset(&pp, 0, sizeof pp);
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    if (FAILED(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_window,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &g_device)) ||
        !g_device)
        return false;

    // Shows the plain background before the texture is loaded.
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR_COLOR, 0.0f, 0);
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
    return CreateSceneObjects();
}

bool CreateSceneObjects() {
    if (FAILED(g_device->CreateVertexBuffer(sizeof(QUAD_VERTICES), 0, QUAD_FVF, D3DPOOL_DEFAULT,
                                            &g_vertexBuffer)))
        return false;
    BYTE* data = nullptr;
    if (FAILED(g_vertexBuffer->Lock(0, sizeof(QUAD_VERTICES), &data, 0))) return false;
    std::memcpy(data, QUAD_VERTICES, sizeof(QUAD_VERTICES));
    g_vertexBuffer->Unlock();

    // The result code does not matter: without a texture the program cannot run.
    texload::LoadTextureFromFile(g_device, "text.png", &g_texture);
    if (!g_texture) return false;

    // Texture times vertex colour: at the blue corner only the texture's blue channel survives, at
    // the white corner the texture shows unchanged. Stage states persist on the device, so
    // RenderFrame does not repeat them.
    g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    g_device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    g_device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    g_device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    return true;
}

bool RenderFrame() {
    // A failed frame (a lost device, a failed present) is simply followed by the next one.
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR_COLOR, 0.0f, 0);
    g_device->BeginScene();
    g_device->SetStreamSource(0, g_vertexBuffer, sizeof(QuadVertex));
    // In Direct3D 8 a vertex format code passed here selects fixed-function processing. XYZRHW
    // positions are already in pixels, so no matrices are set.
    g_device->SetVertexShader(QUAD_FVF);
    g_device->SetTexture(0, g_texture);
    // The fan shares vertex 0: triangles 0-1-2 and 0-2-3. Both run clockwise on screen, which the
    // default culling keeps; reordering the vertices could make them vanish.
    g_device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
    return true;
}

// Children go before the device and the device before the interface that made it. The null tests
// and resets allow a partly built or repeated release.
void ReleaseDirect3D() {
    if (g_texture) g_texture->Release();
    if (g_vertexBuffer) g_vertexBuffer->Release();
    if (g_device) g_device->Release();
    if (g_d3d) g_d3d->Release();
    g_texture = nullptr;
    g_vertexBuffer = nullptr;
    g_device = nullptr;
    g_d3d = nullptr;
}

}  // namespace glimmerpane

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    using namespace glimmerpane;
    g_instance = hInstance;
    if (!CreateMainWindow()) return -1;
    // On failure the process ends here and the system takes back what was created.
    if (!InitDirect3D()) return -2;
    for (;;) {
        MSG msg;
        // PeekMessageA does not wait, so frames continue while the queue is empty. The null window
        // filter matters because WM_QUIT belongs to no window. At most one message is handled per
        // frame.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (msg.message == WM_QUIT) {
                ReleaseDirect3D();
                return 0;
            }
        }
        RenderFrame();
    }
}
