// Linux: an exclusive lock on a file in the user's runtime folder is the claim (the kernel drops it
// when the process ends, however it ends); the file holds the owner's pid, whose X11 window the new
// process raises and focuses, through the window manager when there is one.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/single_instance.h"

namespace marivane {
namespace {

constexpr char kLockName[] = "marivane-agent.lock";
constexpr int kWindowWaitSteps = 100;
constexpr useconds_t kWindowWaitStepUs = 100'000;

std::filesystem::path lock_folder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') return run;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        std::filesystem::path cache = std::filesystem::path(home) / ".cache";
        std::error_code ignored;
        std::filesystem::create_directories(cache, ignored);
        return cache;
    }
    return {};
}

std::filesystem::path lock_path() {
    const auto folder = lock_folder();
    return folder.empty() ? folder : folder / kLockName;
}

// Close-on-exec: the updater re-executes the agent in the same process, and the new image must be
// able to claim again.
int open_lock(int flags) {
    const auto path = lock_path();
    if (path.empty()) return -1;
    return ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

pid_t running_pid() {
    // Without blocking, and from a regular file only: a pipe in the lock's place would hold the
    // start in open or read for good.
    const int fd = open_lock(O_RDONLY | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return 0;
    }
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? static_cast<pid_t>(std::strtol(text, nullptr, 10)) : 0;
}

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

long window_pid(Display* display, Window window, Atom pid_atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1) {
        pid = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    return pid;
}

bool has_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool present = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                            &count, &after, &data) == Success &&
                         type != None;
    if (data) XFree(data);
    return present;
}

struct Atoms {
    Atom pid;
    Atom wm_state;
};

// 2: shown; 1: managed by a window manager but not shown (minimized); 0: not a window the user
// sees (the toolkit's hidden helper windows carry the same pid and names).
int visibility(Display* display, Window window, const Atoms& atoms) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.override_redirect) return 0;
    if (attributes.map_state == IsViewable) return 2;
    return has_property(display, window, atoms.wm_state) ? 1 : 0;
}

// The owner's best top-level window, searched two levels deep so that a reparenting window
// manager's frames are looked through.
void find_window(Display* display, Window parent, pid_t pid, const Atoms& atoms, int depth, Window& best, int& best_score) {
    Window root_return = 0, parent_return = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        if (window_pid(display, children[i], atoms.pid) == pid) {
            const int score = visibility(display, children[i], atoms);
            if (score > best_score) {
                best = children[i];
                best_score = score;
            }
        } else if (depth > 1) {
            find_window(display, children[i], pid, atoms, depth - 1, best, best_score);
        }
    }
    if (children) XFree(children);
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

InstanceClaim claim_single_instance() {
    const int fd = open_lock(O_RDWR | O_CREAT);
    if (fd < 0) return InstanceClaim::claimed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceClaim::another_running : InstanceClaim::claimed;
    }
    // Kept open (and locked) until the process ends.
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return InstanceClaim::claimed;
}

bool bring_running_agent_to_front() {
    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display) return false;
    Display* d = display.get();
    // Windows of other clients may vanish while they are looked at; Xlib's default handler would
    // end the process on the first such error.
    auto* previous = XSetErrorHandler(ignore_x_error);
    const Window root = DefaultRootWindow(d);
    const Atoms atoms{XInternAtom(d, "_NET_WM_PID", False), XInternAtom(d, "WM_STATE", False)};
    Window window = 0;
    for (int step = 0; step < kWindowWaitSteps && !window; ++step) {
        if (step > 0) ::usleep(kWindowWaitStepUs);
        // Read each time: the running agent may have been replaced while we waited.
        int score = 0;
        if (const pid_t pid = running_pid(); pid > 0) find_window(d, root, pid, atoms, 2, window, score);
    }
    if (!window) {
        XSetErrorHandler(previous);
        return false;
    }

    // With a window manager: ask it, as a pager would (source 2), to activate the window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Without one (or one that ignores the request): map, raise and focus it directly. Focusing a
    // window that is not viewable yet fails harmlessly.
    XMapRaised(d, window);
    XSync(d, False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable) {
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return true;
}

}  // namespace marivane
