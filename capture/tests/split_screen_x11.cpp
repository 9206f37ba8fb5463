#include "split_screen_x11.h"

#include <X11/Xutil.h>

#include "monitor_pattern.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>

extern char** environ;

namespace marivane::testing {

SplitScreen::SplitScreen(int width, int height) : width_(width), height_(height) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-noreset",
                          "-nolisten", "tcp", "-ac", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    // Xvfb writes its display number once it accepts connections.
    char number[16] = {};
    std::size_t got = 0;
    while (got < sizeof number - 1) {
        const ssize_t n = read(fds[0], number + got, 1);
        if (n <= 0 || number[got] == '\n') break;
        ++got;
    }
    close(fds[0]);
    number[got] = 0;
    if (got == 0) throw std::runtime_error("Xvfb gave no display number");
    display_name_ = std::string(":") + number;
    setenv("DISPLAY", display_name_.c_str(), 1);
    display_ = XOpenDisplay(display_name_.c_str());
    if (!display_) throw std::runtime_error("cannot open " + display_name_);
}

SplitScreen::~SplitScreen() {
    if (display_) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

void SplitScreen::run_xrandr(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + display_name_ + " xrandr " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("xrandr " + arguments + " failed");
}

void SplitScreen::clear_windows() {
    for (Window w : windows_) XDestroyWindow(display_, w);
    windows_.clear();
    if (backdrop_) XDestroyWindow(display_, backdrop_);
    backdrop_ = 0;
}

void SplitScreen::paint(Window window, int width, int height, unsigned seed) {
    const int screen = DefaultScreen(display_);
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap, 0,
                                 nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, monitor_pattern_rgb(seed, x, y, width, height));
    GC gc = XCreateGC(display_, window, 0, nullptr);
    XPutImage(display_, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display_, gc);
    XDestroyImage(image);
    XSync(display_, False);
}

void SplitScreen::set_monitors(const std::vector<SplitMonitor>& monitors) {
    for (const SplitMonitor& old : monitors_) run_xrandr("--delmonitor " + old.name);
    for (const SplitMonitor& m : monitors) {
        // Physical size at 96 dpi; the first one takes the screen's output, the others none.
        const std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width * 254 / 960) + "x" +
                                     std::to_string(m.height) + "/" + std::to_string(m.height * 254 / 960) + "+" +
                                     std::to_string(m.left) + "+" + std::to_string(m.top);
        run_xrandr("--setmonitor '" + std::string(m.primary ? "*" : "") + m.name + "' " + geometry + " " +
                   (&m == &monitors.front() ? "screen" : "none"));
    }
    monitors_ = monitors;
    clear_windows();
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display_, screen);
    backdrop_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, backdrop_);
    for (const SplitMonitor& m : monitors) {
        Window w = XCreateWindow(display_, RootWindow(display_, screen), m.left, m.top, static_cast<unsigned>(m.width),
                                 static_cast<unsigned>(m.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect, &attributes);
        XMapRaised(display_, w);
        XSync(display_, False);
        windows_.push_back(w);
        paint(w, m.width, m.height, m.seed);
    }
}

void SplitScreen::repaint(std::size_t index, unsigned seed) {
    monitors_[index].seed = seed;
    paint(windows_[index], monitors_[index].width, monitors_[index].height, seed);
}

void SplitScreen::touch() {
    static unsigned long colour = 0;
    for (Window w : windows_) {
        GC gc = XCreateGC(display_, w, 0, nullptr);
        XSetForeground(display_, gc, ++colour & 0xFFFFFF);
        XDrawPoint(display_, w, gc, 0, 0);
        XFreeGC(display_, gc);
    }
    XSync(display_, False);
}

std::vector<std::uint8_t> SplitScreen::expected_desktop_rgba() const {
    int left = width_, top = height_, right = 0, bottom = 0;
    for (const SplitMonitor& m : monitors_) {
        left = std::min(left, m.left), top = std::min(top, m.top);
        right = std::max(right, m.left + m.width), bottom = std::max(bottom, m.top + m.height);
    }
    std::vector<std::uint8_t> rgba;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            std::uint32_t rgb = 0;
            for (const SplitMonitor& m : monitors_)
                if (x >= m.left && x < m.left + m.width && y >= m.top && y < m.top + m.height)
                    rgb = monitor_pattern_rgb(m.seed, x - m.left, y - m.top, m.width, m.height);
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb), 255});
        }
    return rgba;
}

std::vector<std::uint8_t> SplitScreen::expected_monitor_rgba(std::size_t index) const {
    const SplitMonitor& m = monitors_[index];
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const std::uint32_t rgb = monitor_pattern_rgb(m.seed, x, y, m.width, m.height);
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb), 255});
        }
    return rgba;
}

}  // namespace marivane::testing
