#pragma once
// The agent's Win32 main window: frameless with the system's shadow, a fixed size in logical
// pixels scaled to its monitor's DPI, minimizable, with a taskbar button; neither resizable nor
// maximizable. The web view fills its client area.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace marivane::win {

inline constexpr wchar_t kMainWindowClass[] = L"MarivaneMainWindow";
inline constexpr int kDefaultDpi = 96;
// The executable's icon group.
inline constexpr int kAppIconId = 32512;

struct MainWindowOptions {
    std::wstring title;
    int logical_width = 360;
    int logical_height = 720;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = true;
    bool decorations = false;
    bool shadow = true;
    bool visible = true;
    bool focused = true;
    bool skip_taskbar = false;
    bool always_on_top = false;
};

DWORD main_window_style(const MainWindowOptions& options);
DWORD main_window_ex_style(const MainWindowOptions& options);

class MainWindow {
public:
    static Result<std::unique_ptr<MainWindow>> create(const MainWindowOptions& options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    RECT client_bounds() const;
    void show();
    void minimize();
    void close();
    // Starts a system move of the window, as a press on a title bar would (mouse button held).
    void start_dragging();

    // Called with the new client bounds whenever they change, and when the window moves.
    std::function<void(RECT)> on_bounds_changed;
    std::function<void()> on_moved;
    // Called when the window, not minimised, takes the keyboard focus (activation, Alt+Tab) and
    // when it is restored as the active window: the place to hand the focus on to the view.
    std::function<void()> on_focused;

private:
    explicit MainWindow(MainWindowOptions options) : options_(std::move(options)) {}
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    SIZE outer_size_for_dpi(UINT dpi) const;

    MainWindowOptions options_;
    HWND hwnd_ = nullptr;
    bool minimised_ = false;
};

// Makes the process per-monitor DPI aware (the manifest carries no DPI setting). Call once,
// before any window exists.
void enable_per_monitor_dpi();

}  // namespace marivane::win
