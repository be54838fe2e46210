// Frames shown through the X server's shared-memory images, without waiting for the server.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <memory>

namespace windowshim {

// Presents 32-bit frames (blue, green, red, unused bytes) to one SDL window on X11 through
// the MIT shared-memory extension, on a connection of its own, with two images in turn: a
// frame is copied into the image the server has finished reading and put without a round
// trip, so that the server copies it to the screen while the program draws the next frame.
// SDL's own window framebuffer puts its one image and then waits for the server every frame.
class X11Presenter {
public:
    // Null when the window is not on X11, the server lacks the extension (a remote display),
    // or its visual is not 32-bit with the frame's channel masks; the caller then presents
    // through SDL.
    static std::unique_ptr<X11Presenter> Open(SDL_Window* window);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Shows width x height pixels, rows pitch bytes apart, at the window's origin. False when
    // the server refused something (the window is gone, memory ran out): the presenter is of
    // no further use and the caller presents through SDL.
    bool Present(const void* pixels, size_t pitch, int width, int height);
    // Returns once the server has shown every frame put so far.
    void Finish();

    struct State;

private:
    explicit X11Presenter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace windowshim
