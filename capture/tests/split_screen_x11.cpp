/*
 * Runs a private X server and draws one patterned window per monitor on it, so a capture can be
 * compared with pixels computed from the same seeds. A constructor launches the server and
 * connects to it; setting the monitors then changes the layout through xrandr and rebuilds the
 * windows. The monitor and window lists share indexes, and the stored seeds drive both painting
 * and the expected pictures. Xvfb gets named monitors inside a fixed screen, while Xorg's dummy
 * driver has real outputs and a screen size that changes.
 */
#include "split_screen_x11.h"

#include <X11/Xutil.h>

#include "monitor_pattern.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>

extern char** environ;

namespace marivane::testing {

SplitScreen::SplitScreen(int width, int height) : width_(width), height_(height) {
    start({"Xvfb", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24", "-noreset", "-nolisten",
           "tcp", "-ac"});
}

SplitScreen::SplitScreen(XorgDummy) : dummy_(true), width_(0), height_(0) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char dir[] = "/tmp/marivane-xorg.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    config_dir_ = dir;
    const std::string config = config_dir_ + "/xorg.conf";
    FILE* file = std::fopen(config.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + config);
    std::fputs(R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
)",
               file);
    std::fclose(file);
    start({"Xorg", "-config", config, "-logfile", config_dir_ + "/xorg.log", "-noreset", "-nolisten", "tcp", "-ac"});
    // xrandr sets a mode only on an output that lists it, so both sizes are attached to the second
    // output before a layout asks for them.
    run_xrandr("--addmode DUMMY1 1280x1024");
    run_xrandr("--addmode DUMMY1 1920x1080");
}

// The server picks a free display number and writes it into a pipe whose write end it inherits;
// the number becomes both the connection's name and this process's DISPLAY.
void SplitScreen::start(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string fd = std::to_string(fds[1]);
    std::vector<const char*> argv;
    argv.push_back(arguments[0].c_str());
    argv.push_back("-displayfd");
    argv.push_back(fd.c_str());
    for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(arguments[i].c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or the read below would wait forever when the
    // server exits without writing a number.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error(arguments[0] + " did not start");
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
    if (got == 0) throw std::runtime_error(arguments[0] + " gave no display number");
    display_name_ = std::string(":") + number;
    setenv("DISPLAY", display_name_.c_str(), 1);
    display_ = XOpenDisplay(display_name_.c_str());
    if (!display_) throw std::runtime_error("cannot open " + display_name_);
}

SplitScreen::~SplitScreen() {
    // The connection closes while the server still runs, since Xlib by default ends the process
    // when it finds the server gone.
    if (display_) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    if (!config_dir_.empty()) std::system(("rm -rf '" + config_dir_ + "'").c_str());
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
    // With bytes_per_line given as 0, Xlib works it out from the width and padding, so the buffer
    // can be sized only after the image exists.
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap, 0,
                                 nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    // XDestroyImage releases this buffer with free, so it must come from malloc.
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, monitor_pattern_rgb(seed, x, y, width, height));
    GC gc = XCreateGC(display_, window, 0, nullptr);
    XPutImage(display_, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display_, gc);
    XDestroyImage(image);
    // Waits until the server has handled the drawing, so a capture right after sees the new
    // picture.
    XSync(display_, False);
}

void SplitScreen::set_monitors(const std::vector<SplitMonitor>& monitors) {
    if (dummy_) {
        // One command: the root's new size and every output (names DUMMY0, DUMMY1, ...).
        int right = 0, bottom = 0;
        // The root must reach the farthest edges: 1920x1080 at 0,0 beside 1280x1024 at 1920,0
        // gives --fb 3200x1080.
        for (const SplitMonitor& m : monitors) right = std::max(right, m.left + m.width), bottom = std::max(bottom, m.top + m.height);
        std::string command = "--fb " + std::to_string(right) + "x" + std::to_string(bottom);
        for (std::size_t i = 0; i < 2; ++i) {
            command += " --output DUMMY" + std::to_string(i);
            if (i >= monitors.size()) {
                command += " --off";
                continue;
            }
            const SplitMonitor& m = monitors[i];
            command += " --mode " + std::to_string(m.width) + "x" + std::to_string(m.height) + " --pos " +
                       std::to_string(m.left) + "x" + std::to_string(m.top) + (m.primary ? " --primary" : "");
        }
        run_xrandr(command);
        width_ = right, height_ = bottom;
    }
    // The old names go first, so that a new layout may use them again; the dummy server has
    // outputs instead and skips both loops.
    for (const SplitMonitor& old : monitors_) {
        if (dummy_) break;
        run_xrandr("--delmonitor " + old.name);
    }
    for (const SplitMonitor& m : monitors) {
        if (dummy_) break;
        // Physical size at 96 dpi; the first one takes the screen's output, the others none.
        const std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width * 254 / 960) + "x" +
                                     std::to_string(m.height) + "/" + std::to_string(m.height * 254 / 960) + "+" +
                                     std::to_string(m.left) + "+" + std::to_string(m.top);
        // The asterisk marks the primary monitor; the quotes keep the shell from expanding it.
        run_xrandr("--setmonitor '" + std::string(m.primary ? "*" : "") + m.name + "' " + geometry + " " +
                   (&m == &monitors.front() ? "screen" : "none"));
    }
    monitors_ = monitors;
    clear_windows();
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from moving or framing the windows, so they stay
    // exactly at the monitors' places.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display_, screen);
    backdrop_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel, &attributes);
    // Mapped first, so the monitor windows raised after it lie on top and its white shows only
    // where no monitor is.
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

// The index must belong to the current layout. The stored seed changes too, so the expected
// pictures follow the new painting.
void SplitScreen::repaint(std::size_t index, unsigned seed) {
    monitors_[index].seed = seed;
    paint(windows_[index], monitors_[index].width, monitors_[index].height, seed);
}

// Changes the top-left pixel of every window without changing a seed. The counter runs on across
// calls, so each one draws new colours: two windows get 1 and 2, then 3 and 4. That pixel no
// longer follows the pattern until its window is painted again.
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

// Covers the monitors' bounding box, which can be smaller than the screen. The minimums start at
// the screen's size and the maximums at 0, so without monitors the result is empty.
std::vector<std::uint8_t> SplitScreen::expected_desktop_rgba() const {
    int left = width_, top = height_, right = 0, bottom = 0;
    for (const SplitMonitor& m : monitors_) {
        left = std::min(left, m.left), top = std::min(top, m.top);
        right = std::max(right, m.left + m.width), bottom = std::max(bottom, m.top + m.height);
    }
    std::vector<std::uint8_t> rgba;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // Area that no monitor covers is expected black, although the backdrop is white there.
            // Where monitors overlap the last one wins, as its window was raised last.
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
