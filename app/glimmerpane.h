// The demo program: one window, one Direct3D 8 device, and a pre-transformed quad coloured
// per vertex and modulated by the texture "text.png", redrawn until the window closes.
#pragma once

#include <texload/d3d8.h>
#include <texload/windows.h>

namespace glimmerpane {

// The vertex layout, flexible vertex format 0x144 (XYZRHW, DIFFUSE, TEX1).
struct QuadVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 28, "QuadVertex is 28 bytes");

constexpr DWORD QUAD_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(QUAD_FVF == 0x144, "flexible vertex format 0x144");
constexpr D3DCOLOR CLEAR_COLOR = 0xFF0000FF;  // opaque blue

// The parallelogram as a triangle fan of two triangles.
extern const QuadVertex QUAD_VERTICES[4];

// The program's six process-wide values; all empty at start.
extern HINSTANCE g_instance;
extern HWND g_window;
extern IDirect3D8* g_d3d;
extern IDirect3DDevice8* g_device;
extern IDirect3DVertexBuffer8* g_vertexBuffer;
extern IDirect3DTexture8* g_texture;

bool CreateMainWindow();
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool InitDirect3D();
// Steps of InitDirect3D after the device exists: the vertex buffer, the texture and the
// texture stage states, on g_device. Also used to draw the frame without a window.
bool CreateSceneObjects();
bool RenderFrame();
void ReleaseDirect3D();

}  // namespace glimmerpane

// The process entry: 0 at a normal end, -1 when the window cannot be made, -2 when Direct3D
// or the texture cannot be set up.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
