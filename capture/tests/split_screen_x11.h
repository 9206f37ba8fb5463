#pragma once
// Test and benchmark helper: an own Xvfb whose one screen is split into RandR 1.5 monitors
// (`xrandr --setmonitor`), each covered by a window of this client painted with a known
// pattern. The client stays connected, so the server keeps the picture; the server ends with
// this object. Sets DISPLAY for the process (and so for the capture code and child processes).
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace marivane::testing {

struct SplitMonitor {
    std::string name;
    int left, top, width, height;
    bool primary;
    unsigned seed;  // the pattern painted on it (monitor_pattern.h)
};

class SplitScreen {
public:
    // Xvfb: one width x height screen split with `xrandr --setmonitor` (no RandR events).
    SplitScreen(int width, int height);  // throws std::runtime_error when Xvfb does not start
    // Xorg with the dummy driver: outputs DUMMY0, DUMMY1, ... with real modes (1920x1080 and
    // 1280x1024 only) switched with `xrandr --output`, which sends RandR events and resizes the
    // root. Throws std::runtime_error when Xorg or its dummy driver cannot start.
    struct XorgDummy {};
    explicit SplitScreen(XorgDummy);
    ~SplitScreen();
    SplitScreen(const SplitScreen&) = delete;
    SplitScreen& operator=(const SplitScreen&) = delete;

    // Replaces the monitor list and the painting: a white window over the whole root first (what
    // no monitor covers must still come out black), then each monitor's pattern.
    void set_monitors(const std::vector<SplitMonitor>& monitors);
    // Paints one monitor again with another seed.
    void repaint(std::size_t index, unsigned seed);
    // Draws one pixel of another colour on every monitor: a change that costs the server nothing.
    void touch();
    const std::vector<SplitMonitor>& monitors() const { return monitors_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The RGBA picture a capture of the whole screen must decode to: each monitor's pattern at its
    // place (later monitors on top), black elsewhere; and of one monitor alone.
    std::vector<std::uint8_t> expected_desktop_rgba() const;
    std::vector<std::uint8_t> expected_monitor_rgba(std::size_t index) const;

private:
    void start(const std::vector<std::string>& arguments);
    void run_xrandr(const std::string& arguments) const;
    void paint(Window window, int width, int height, unsigned seed);
    void clear_windows();

    bool dummy_ = false;
    std::string config_dir_;
    pid_t server_ = -1;
    std::string display_name_;
    Display* display_ = nullptr;
    int width_;
    int height_;
    Window backdrop_ = 0;
    std::vector<Window> windows_;
    std::vector<SplitMonitor> monitors_;
};

}  // namespace marivane::testing
