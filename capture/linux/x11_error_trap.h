#pragma once
// Catches X errors of one connection for the length of a scope instead of letting Xlib's
// default handler end the process. Errors of other connections go to the handler in place before.
#include <X11/Xlib.h>

namespace marivane {

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far; true when none failed.
    bool sync_ok();

private:
    Display* display_;
    Display* outer_display_;
    int outer_error_;
    XErrorHandler previous_;
};

}  // namespace marivane
