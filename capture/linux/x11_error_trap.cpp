#include "x11_error_trap.h"

namespace marivane {
namespace {

// Xlib calls the handler on the thread that reads the error, which is the thread that owns
// the connection, so the trapped connection is per thread.
thread_local Display* trapped_display = nullptr;
thread_local int trapped_error = 0;
XErrorHandler forward_to = nullptr;

int trap_handler(Display* display, XErrorEvent* event) {
    if (display == trapped_display) {
        if (trapped_error == 0) trapped_error = event->error_code;
        return 0;
    }
    return forward_to ? forward_to(display, event) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : display_(display), outer_display_(trapped_display), outer_error_(trapped_error) {
    XSync(display_, False);  // errors of earlier requests are not ours to catch
    trapped_display = display_;
    trapped_error = 0;
    previous_ = XSetErrorHandler(trap_handler);
    if (previous_ != trap_handler) forward_to = previous_;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    trapped_display = outer_display_;
    trapped_error = outer_error_;
}

bool X11ErrorTrap::sync_ok() {
    XSync(display_, False);
    return trapped_error == 0;
}

}  // namespace marivane
