// The Win32 window and message calls over SDL2: a class registry, windows that are real SDL
// windows, one thread's message queue fed by SDL's events, and the window procedure calls.
// Everything runs on the one thread that creates the windows, as the calls' callers expect.
#include <SDL.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <texload/software_device.h>
#include <texload/windows_ui.h>

#if defined(TEXLOAD_HAVE_X11_PRESENTER)
#include "x11_presenter.h"
#endif

namespace {

// The shim's window frame: a dialog frame on each side, a caption above, and the sunken
// edge of WS_EX_CLIENTEDGE inside. The client area is what they leave of the outer size.
constexpr int FRAME = 3;
constexpr int CAPTION = 19;
constexpr int CLIENT_EDGE = 2;

struct WindowClass {
    std::string name;
    WNDPROC proc;
};

struct Window {
    HWND handle;
    WNDPROC proc;
    SDL_Window* sdl;
    int clientWidth;
    int clientHeight;
    bool destroying;
    // The last frame presented, wrapped once and kept while the caller presents the same
    // memory: the device shows its one back buffer every frame.
    SDL_Surface* frame;
#if defined(TEXLOAD_HAVE_X11_PRESENTER)
    // Frames of the window's own size go through the X server's shared memory without a
    // round trip per frame, where X11 allows it; SDL presents the others.
    std::unique_ptr<windowshim::X11Presenter> presenter;
    bool presenterTried;
#endif
};

void ReleaseFrame(Window& w) {
    if (w.frame) SDL_FreeSurface(w.frame);
    w.frame = nullptr;
}

// Quitting is a flag and a code rather than a queued message, so that it can be delivered after
// everything in the queue. Handles only count upwards, so a stale handle does not come to name a
// newer window.
struct Shim {
    std::vector<WindowClass> classes;
    std::vector<Window> windows;
    std::deque<MSG> queue;
    bool quitPending = false;
    int quitCode = 0;
    uintptr_t nextHandle = 0x10000;
    bool videoReady = false;
};

Shim& State() {
    // Constructed on first use, so the calls do not depend on the order in which static objects
    // are initialised.
    static Shim shim;
    return shim;
}

// Lies below the first window handle, 0x10000, so it cannot be mistaken for a created window.
const HWND DESKTOP = reinterpret_cast<HWND>(uintptr_t(0x10));

// Compares without regard to case, as Win32 does for class names. The casts are needed because
// tolower is undefined for negative char values.
bool SameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A class name given as an atom (a small integer) cannot be looked up by name here.
bool IsAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// The pointer is good only until the window list changes. A null handle finds nothing, since
// handles start above zero.
Window* Find(HWND hwnd) {
    for (Window& w : State().windows)
        if (w.handle == hwnd) return &w;
    return nullptr;
}

// SDL events name their window by id. An event that arrives after its window was destroyed finds
// no entry, and the caller drops it.
Window* FindSdl(Uint32 id) {
    for (Window& w : State().windows)
        if (w.sdl && SDL_GetWindowID(w.sdl) == id) return &w;
    return nullptr;
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m;
    std::memset(&m, 0, sizeof m);
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // The tick count is read only when SDL's timer is running; a message posted before the first
    // window is created carries time 0.
    m.time = SDL_WasInit(SDL_INIT_TIMER) ? SDL_GetTicks() : 0;
    State().queue.push_back(m);
}

// Returns 0 for a key without a mapping, which PumpEvents ignores. SDL's letter codes are lower
// case while virtual keys are upper case, so SDLK_c becomes 'A' + 2, which is 'C'. Left and right
// modifier keys share one code.
UINT VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return UINT('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return UINT('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return UINT(VK_F1 + (key - SDLK_F1));
    switch (key) {
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_RETURN: return VK_RETURN;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_HOME: return VK_HOME;
        case SDLK_END: return VK_END;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_INSERT: return VK_INSERT;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_PAUSE: return VK_PAUSE;
        case SDLK_CAPSLOCK: return VK_CAPITAL;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT: case SDLK_RALT: return VK_MENU;
        default: return 0;
    }
}

// Turns SDL's pending events into posted messages.
void PumpEvents() {
    if (!State().videoReady) return;
    SDL_Event e;
    // Empties SDL's queue in one go, so messages are posted in the order SDL reported the events
    // and before PeekMessageA starts its search.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                Window* w = FindSdl(e.key.windowID);
                const UINT vk = VirtualKey(e.key.keysym.sym);
                if (!w || !vk) break;
                // Repeat count 1, the scan code in bits 16-23, bit 30 set for auto-repeats
                // (and always for key releases), bit 31 set for releases.
                LPARAM lParam = 1 | (LPARAM(e.key.keysym.scancode & 0xFF) << 16);
                if (e.type == SDL_KEYUP) lParam |= LPARAM(3) << 30;
                else if (e.key.repeat) lParam |= LPARAM(1) << 30;
                Post(w->handle, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, lParam);
                break;
            }
            case SDL_WINDOWEVENT:
                // The close request becomes a WM_CLOSE message instead of destroying the window
                // here, leaving the decision to the window procedure. One that passes it to
                // DefWindowProcA gets the window destroyed.
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    // The window manager's close request (caption button, system menu).
                    if (Window* w = FindSdl(e.window.windowID)) Post(w->handle, WM_CLOSE, 0, 0);
                }
                break;
            default:
                // SDL_QUIT follows the close request of the last window; the close request
                // itself is what the window procedure acts on.
                break;
        }
    }
}

bool ClientSize(HWND hwnd, UINT* width, UINT* height) {
    Window* w = Find(hwnd);
    // A window inside its WM_DESTROY call already counts as gone, so no size is reported for it.
    if (!w || w->destroying) return false;
    *width = UINT(w->clientWidth);
    *height = UINT(w->clientHeight);
    return true;
}

bool PresentPixels(HWND hwnd, const void* pixels, UINT pitch, UINT width, UINT height) {
    Window* w = Find(hwnd);
    if (!w || !w->sdl) return false;
#if defined(TEXLOAD_HAVE_X11_PRESENTER)
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(w->sdl, &windowWidth, &windowHeight);
    if (int(width) == windowWidth && int(height) == windowHeight) {
        if (!w->presenterTried) {
            w->presenter = windowshim::X11Presenter::Open(w->sdl);
            w->presenterTried = true;
        }
        if (w->presenter) {
            if (w->presenter->Present(pixels, pitch, int(width), int(height))) return true;
            w->presenter.reset();  // the server refused it: SDL presents from here on
        }
    }
#endif
    SDL_Surface* target = SDL_GetWindowSurface(w->sdl);
    if (!target) return false;
    // A 32-bit window surface with the frame's colour masks (its fourth byte, alpha or unused,
    // is not shown) takes the rows as they are: one copy per row, where a blit between formats
    // that differ only in that byte converts pixel by pixel.
    const SDL_PixelFormat* f = target->format;
    if (int(width) == target->w && int(height) == target->h && f->BytesPerPixel == 4 &&
        f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u && f->Bmask == 0x000000FFu &&
        !SDL_MUSTLOCK(target)) {
        for (UINT y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(target->pixels) + size_t(y) * target->pitch,
                        static_cast<const uint8_t*>(pixels) + size_t(y) * pitch, size_t(width) * 4);
        return SDL_UpdateWindowSurface(w->sdl) == 0;
    }
    SDL_Surface* source = w->frame;
    if (!source || source->pixels != pixels || source->pitch != int(pitch) ||
        source->w != int(width) || source->h != int(height)) {
        ReleaseFrame(*w);
        source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(pixels), int(width),
                                                    int(height), 32, int(pitch),
                                                    SDL_PIXELFORMAT_RGB888);
        if (!source) return false;
        w->frame = source;
    }
    int result;
    if (int(width) == target->w && int(height) == target->h)
        result = SDL_BlitSurface(source, nullptr, target, nullptr);
    else
        result = SDL_BlitScaled(source, nullptr, target, nullptr);
    return result == 0 && SDL_UpdateWindowSurface(w->sdl) == 0;
}

const SoftwareWindowHooks HOOKS = {ClientSize, PresentPixels};

bool EnsureVideo() {
    Shim& s = State();
    if (s.videoReady) return true;
    // The program ends through its messages; let signals end it the ordinary way.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface is the system's own framebuffer (shared memory with the X server),
    // not a texture of an accelerated renderer: frames arrive as pixels, and a renderer only
    // adds an upload and a draw per frame, which on a software GL costs more than the frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return false;
    std::atexit(SDL_Quit);
    s.videoReady = true;
    SetSoftwareWindowHooks(&HOOKS);
    return true;
}

// Dummy handles for the stock resources; never dereferenced.
template <class Handle>
Handle Token(uintptr_t value) {
    return reinterpret_cast<Handle>(value);
}

}  // namespace

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpfnWndProc || !wc->lpszClassName ||
        IsAtom(wc->lpszClassName) || wc->cbClsExtra < 0 || wc->cbWndExtra < 0)
        return 0;
    Shim& s = State();
    for (const WindowClass& c : s.classes)
        if (SameName(c.name, wc->lpszClassName)) return 0;  // already registered
    s.classes.push_back(WindowClass{wc->lpszClassName, wc->lpfnWndProc});
    // The first class gets 0xC000 and the second 0xC001, so success is never the 0 that reports
    // failure. CreateWindowExA accepts only names, not these values.
    return ATOM(0xC000 + s.classes.size() - 1);
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                            DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                            HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    if (!lpClassName || IsAtom(lpClassName)) return nullptr;
    Shim& s = State();
    const WindowClass* cls = nullptr;
    for (const WindowClass& c : s.classes)
        if (SameName(c.name, lpClassName)) cls = &c;
    if (!cls) return nullptr;
    if (dwStyle & WS_CHILD) return nullptr;  // only top-level windows
    if (hWndParent && hWndParent != DESKTOP && !Find(hWndParent)) return nullptr;
    if (!EnsureVideo()) return nullptr;

    int frameX = 0, frameY = 0;
    if (dwStyle & (WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME)) {
        frameX += 2 * FRAME;
        frameY += 2 * FRAME;
    }
    if ((dwStyle & WS_CAPTION) == WS_CAPTION) frameY += CAPTION;
    if (dwExStyle & WS_EX_CLIENTEDGE) {
        frameX += 2 * CLIENT_EDGE;
        frameY += 2 * CLIENT_EDGE;
    }
    const int outerWidth = nWidth == CW_USEDEFAULT ? 640 : nWidth;
    const int outerHeight = nHeight == CW_USEDEFAULT ? 480 : nHeight;
    const int clientWidth = outerWidth - frameX > 1 ? outerWidth - frameX : 1;
    const int clientHeight = outerHeight - frameY > 1 ? outerHeight - frameY : 1;
    const int x = X == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : X;
    const int y = X == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : Y;
    const Uint32 flags = (dwStyle & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    SDL_Window* sdl = SDL_CreateWindow(lpWindowName ? lpWindowName : "", x, y, clientWidth,
                                       clientHeight, flags);
    if (!sdl) return nullptr;

    const HWND hwnd = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 0x10;
    Window window{};
    window.handle = hwnd;
    window.proc = cls->proc;
    window.sdl = sdl;
    window.clientWidth = clientWidth;
    window.clientHeight = clientHeight;
    s.windows.push_back(std::move(window));

    CREATESTRUCTA cs;
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.cy = outerHeight;
    cs.cx = outerWidth;
    cs.y = Y;
    cs.x = X;
    cs.style = LONG(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    const LRESULT created = SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!Find(hwnd)) return nullptr;  // the procedure destroyed it while being created
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    Window* w = Find(hWnd);
    if (!w || w->destroying) return FALSE;  // gone already, or being destroyed: harmless
    w->destroying = true;
    const WNDPROC proc = w->proc;
    proc(hWnd, WM_DESTROY, 0, 0);
    w = Find(hWnd);  // the procedure may have created windows: look it up again
    if (w) {
        ReleaseFrame(*w);
#if defined(TEXLOAD_HAVE_X11_PRESENTER)
        w->presenter.reset();  // its puts are finished before the window goes
#endif
        SDL_DestroyWindow(w->sdl);
        Shim& s = State();
        s.windows.erase(s.windows.begin() + (w - s.windows.data()));
        // Messages still queued for the window have no one to go to.
        for (auto it = s.queue.begin(); it != s.queue.end();)
            it = it->hwnd == hWnd ? s.queue.erase(it) : it + 1;
    }
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) { return hWnd == DESKTOP || Find(hWnd) ? TRUE : FALSE; }

BOOL WINAPI GetClientRect(HWND hWnd, RECT* lpRect) {
    if (!lpRect) return FALSE;
    if (hWnd == DESKTOP) {
        SDL_DisplayMode mode;
        // The desktop's size comes from SDL's first display, so it is unavailable until a window
        // has been created.
        if (!State().videoReady || SDL_GetDesktopDisplayMode(0, &mode) != 0) return FALSE;
        *lpRect = RECT{0, 0, mode.w, mode.h};
        return TRUE;
    }
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    *lpRect = RECT{0, 0, w->clientWidth, w->clientHeight};
    return TRUE;
}

HWND WINAPI GetDesktopWindow() { return DESKTOP; }

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR lpIconName) {
    return lpIconName == IDI_APPLICATION ? Token<HICON>(0x20) : nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR lpCursorName) {
    return lpCursorName == IDC_ARROW ? Token<HCURSOR>(0x30) : nullptr;
}

HGDIOBJ WINAPI GetStockObject(int i) {
    // The offset keeps the handle non-null even for index 0, so a valid brush cannot be taken for
    // a failure.
    return i >= WHITE_BRUSH && i <= NULL_BRUSH ? Token<HGDIOBJ>(0x40 + uintptr_t(i)) : nullptr;
}

BOOL WINAPI GdiFlush() {
#if defined(TEXLOAD_HAVE_X11_PRESENTER)
    for (Window& w : State().windows)
        if (w.presenter) w.presenter->Finish();
#endif
    return TRUE;
}

// Takes the oldest message that passes both filters and leaves those it skips in place and in
// order. It does not wait: with nothing suitable it returns FALSE.
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    PumpEvents();
    Shim& s = State();
    const bool all = wMsgFilterMin == 0 && wMsgFilterMax == 0;
    const HWND threadOnly = reinterpret_cast<HWND>(intptr_t(-1));
    auto wanted = [&](const MSG& m) {
        // A window handle of -1 asks for messages without a window, null accepts everything, and
        // any other handle must match exactly.
        if (hWnd == threadOnly ? m.hwnd != nullptr : (hWnd && m.hwnd != hWnd)) return false;
        return all || (m.message >= wMsgFilterMin && m.message <= wMsgFilterMax);
    };
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!wanted(*it)) continue;
        *lpMsg = *it;
        // Erasing invalidates the iterator, which is harmless only because the function returns at
        // once.
        if (wRemoveMsg & PM_REMOVE) s.queue.erase(it);
        return TRUE;
    }
    // WM_QUIT comes once every message posted before (and since) has been taken.
    MSG quit;
    std::memset(&quit, 0, sizeof quit);
    quit.message = WM_QUIT;
    quit.wParam = WPARAM(s.quitCode);
    // Quitting belongs to no window, so a search for one window's messages does not report it. The
    // message range applies as well: a filter for keyboard messages alone leaves the quit pending.
    if (s.quitPending && (hWnd == nullptr || hWnd == threadOnly) && wanted(quit)) {
        *lpMsg = quit;
        // A look without PM_REMOVE keeps the quit pending, so the next call reports it again.
        if (wRemoveMsg & PM_REMOVE) s.quitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg || lpMsg->message != WM_KEYDOWN) return FALSE;
    // Character keys also arrive as characters, as the platform posts them.
    const UINT vk = UINT(lpMsg->wParam);
    WPARAM ch = 0;
    const bool shift = State().videoReady && (SDL_GetModState() & KMOD_SHIFT);
    // Letter keys carry upper-case codes, so without Shift the distance between the cases is
    // added: 'C' (67) becomes 'c' (99).
    if (vk >= 'A' && vk <= 'Z') ch = shift ? vk : vk + ('a' - 'A');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_ESCAPE || vk == VK_RETURN ||
             vk == VK_BACK || vk == VK_TAB)
        ch = vk;
    // The character joins the end of the queue, behind messages already waiting, and carries the
    // key message's lParam. Keys without a character post nothing, yet the call still returns
    // TRUE.
    if (ch) Post(lpMsg->hwnd, WM_CHAR, ch, lpMsg->lParam);
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) return 0;  // thread messages, WM_QUIT among them
    Window* w = Find(lpMsg->hwnd);
    // The window may have been destroyed between taking the message and dispatching it.
    if (!w) return 0;
    return w->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
    if (Msg == WM_CLOSE) DestroyWindow(hWnd);
    return 0;
}

// Calls the procedure directly and returns its result, so a sent message overtakes everything
// still in the queue.
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hWnd);
    if (!w) return 0;
    return w->proc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // A null handle is allowed and posts a message without a window, which PeekMessageA can return
    // but DispatchMessageA ignores.
    if (hWnd && !Find(hWnd)) return FALSE;
    Post(hWnd, Msg, wParam, lParam);
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    // Only records the request, so messages still queued are delivered first. A second call before
    // the quit is taken replaces the exit code.
    State().quitPending = true;
    State().quitCode = nExitCode;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    // The program is the only module the shim knows.
    return lpModuleName ? nullptr : Token<HMODULE>(0x400000);
}
