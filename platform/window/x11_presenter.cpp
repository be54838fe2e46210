// The shared-memory presenter: two XShm images on a connection of the presenter's own, so that
// the completion events of its puts reach it and not SDL's event loop.
#include "x11_presenter.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>

namespace windowshim {
namespace {

// X errors on the presenter's connection are counted instead of ending the program (Xlib's
// default). Xlib reports an error while it reads the connection the error came on, and the
// presenter reads its connection only inside an ErrorScope, so the handler is installed just
// around its own calls and SDL's connection keeps the handler SDL expects.
int g_errors = 0;  // the one thread that runs the windows

int CountError(Display*, XErrorEvent*) {
    ++g_errors;
    return 0;
}

class ErrorScope {
public:
    ErrorScope() : previous_(XSetErrorHandler(CountError)), before_(g_errors) {}
    ~ErrorScope() { XSetErrorHandler(previous_); }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    bool Failed() const { return g_errors != before_; }

private:
    int (*previous_)(Display*, XErrorEvent*);
    int before_;
};

struct Image {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;
    bool busy = false;  // put, and its completion not yet seen
};

}  // namespace

struct X11Presenter::State {
    Display* display = nullptr;
    ::Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    int completion = 0;  // the event type that says a put is finished
    Image images[2];
    int width = 0, height = 0;  // of both images
    int next = 0;               // the image the next frame goes into

    ~State() {
        if (!display) return;
        ErrorScope scope;
        ReleaseImages();
        if (gc) XFreeGC(display, gc);
        XCloseDisplay(display);
    }

    // Marks the images whose puts the server has finished, from the events already received.
    void TakeCompletions() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != completion) continue;
            const ShmSeg segment = reinterpret_cast<XShmCompletionEvent&>(event).shmseg;
            for (Image& i : images)
                if (i.attached && i.segment.shmseg == segment) i.busy = false;
        }
    }

    // Waits, if it must, until the server has read image i; false if it never will (an error).
    bool WaitFor(Image& i) {
        if (i.busy) TakeCompletions();
        if (i.busy) {
            // The server answers the round trip after every request before it, so the
            // completion, if any, has arrived by then.
            XSync(display, False);
            TakeCompletions();
        }
        return !i.busy;
    }

    void ReleaseImages() {
        XSync(display, False);  // the server is done with every put
        for (Image& i : images) {
            if (i.attached) XShmDetach(display, &i.segment);
            if (i.image) {
                i.image->data = nullptr;  // the shared segment, not Xlib's to free
                XDestroyImage(i.image);
            }
            if (i.segment.shmaddr) shmdt(i.segment.shmaddr);
            i = Image();
        }
        XSync(display, False);
        width = height = 0;
    }

    // Two images of width x height in shared segments attached by the server; false when the
    // server cannot share memory with this process or memory ran out.
    bool CreateImages(int w, int h) {
        for (Image& i : images) {
            i.image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &i.segment, unsigned(w),
                                      unsigned(h));
            if (!i.image || i.image->bits_per_pixel != 32 || i.image->byte_order != LSBFirst) return false;
            i.segment.shmid = shmget(IPC_PRIVATE, size_t(i.image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
            if (i.segment.shmid < 0) return false;
            void* memory = shmat(i.segment.shmid, nullptr, 0);
            if (memory == reinterpret_cast<void*>(-1)) {
                shmctl(i.segment.shmid, IPC_RMID, nullptr);
                return false;
            }
            i.segment.shmaddr = i.image->data = static_cast<char*>(memory);
            i.segment.readOnly = True;  // the server only reads frames
            i.attached = XShmAttach(display, &i.segment) != 0;
            XSync(display, False);  // the server has attached the segment (or refused it)
            // Removed once both sides detach; nothing else can find it meanwhile.
            shmctl(i.segment.shmid, IPC_RMID, nullptr);
            if (!i.attached) return false;
        }
        width = w;
        height = h;
        next = 0;
        return true;
    }
};

X11Presenter::X11Presenter(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Presenter::~X11Presenter() = default;

std::unique_ptr<X11Presenter> X11Presenter::Open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!state->display) return nullptr;
    state->window = info.info.x11.window;
    ErrorScope scope;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(state->display, &major, &minor, &pixmaps)) return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(state->display, state->window, &attributes) || scope.Failed()) return nullptr;
    const Visual* v = attributes.visual;
    if (!v || v->red_mask != 0xFF0000u || v->green_mask != 0xFF00u || v->blue_mask != 0xFFu) return nullptr;
    state->visual = attributes.visual;
    state->depth = attributes.depth;
    state->gc = XCreateGC(state->display, state->window, 0, nullptr);
    state->completion = XShmGetEventBase(state->display) + ShmCompletion;
    XSync(state->display, False);
    if (!state->gc || scope.Failed()) return nullptr;
    return std::unique_ptr<X11Presenter>(new X11Presenter(std::move(state)));
}

bool X11Presenter::Present(const void* pixels, size_t pitch, int width, int height) {
    State& s = *state_;
    ErrorScope scope;
    if (width != s.width || height != s.height) {
        s.ReleaseImages();
        if (!s.CreateImages(width, height) || scope.Failed()) return false;
    }
    Image& image = s.images[s.next];
    if (!s.WaitFor(image) || scope.Failed()) return false;
    const size_t rowBytes = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.image->data + size_t(y) * size_t(image.image->bytes_per_line),
                    static_cast<const uint8_t*>(pixels) + size_t(y) * pitch, rowBytes);
    XShmPutImage(s.display, s.window, s.gc, image.image, 0, 0, 0, 0, unsigned(width), unsigned(height), True);
    XFlush(s.display);
    image.busy = true;
    s.next ^= 1;
    return !scope.Failed();
}

void X11Presenter::Finish() {
    State& s = *state_;
    ErrorScope scope;
    XSync(s.display, False);
    s.TakeCompletions();
}

}  // namespace windowshim
