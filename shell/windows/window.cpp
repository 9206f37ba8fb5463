#include "window.h"

#include <dwmapi.h>

#include "webview2_loader.h"
#include "webview2_texts.h"

namespace marivane::win {

DWORD main_window_style(const MainWindowOptions& o) {
    // WS_CAPTION keeps the DWM frame (shadow, taskbar minimize and restore animations); its
    // visible part is removed in WM_NCCALCSIZE when there are no decorations.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (o.minimizable) style |= WS_MINIMIZEBOX;
    if (o.maximizable) style |= WS_MAXIMIZEBOX;
    if (o.resizable) style |= WS_THICKFRAME;
    return style;
}

DWORD main_window_ex_style(const MainWindowOptions& o) {
    DWORD ex = o.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (o.always_on_top) ex |= WS_EX_TOPMOST;
    return ex;
}

void enable_per_monitor_dpi() {
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

namespace {

// Posted to the window itself after a restore from minimised.
constexpr UINT kFocusIfUnfocusedMessage = WM_APP + 2;

ATOM register_class() {
    static ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;  // replaced per window in create()
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kAppIconId));
        wc.hIconSm = static_cast<HICON>(LoadImageW(wc.hInstance, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = kMainWindowClass;
        return RegisterClassExW(&wc);
    }();
    return atom;
}

}  // namespace

SIZE MainWindow::outer_size_for_dpi(UINT dpi) const {
    RECT r{0, 0, MulDiv(options_.logical_width, static_cast<int>(dpi), kDefaultDpi),
           MulDiv(options_.logical_height, static_cast<int>(dpi), kDefaultDpi)};
    if (options_.decorations)
        AdjustWindowRectExForDpi(&r, main_window_style(options_), FALSE, main_window_ex_style(options_), dpi);
    return {r.right - r.left, r.bottom - r.top};
}

Result<std::unique_ptr<MainWindow>> MainWindow::create(const MainWindowOptions& options) {
    if (!register_class()) return Error{kWindowFailedText + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    std::unique_ptr<MainWindow> w(new MainWindow(options));
    const SIZE size = w->outer_size_for_dpi(GetDpiForSystem());
    HWND hwnd = CreateWindowExW(main_window_ex_style(options), kMainWindowClass, options.title.c_str(),
                                main_window_style(options), CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return Error{kWindowFailedText + hresult_text(HRESULT_FROM_WIN32(GetLastError()))};
    w->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w.get()));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::window_proc));

    // The placement may have put the window on a monitor with another DPI than the system's.
    const SIZE on_monitor = w->outer_size_for_dpi(GetDpiForWindow(hwnd));
    SetWindowPos(hwnd, nullptr, 0, 0, on_monitor.cx, on_monitor.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (options.shadow && !options.decorations) {
        // A one-pixel DWM frame gives the frameless window the system's shadow.
        const MARGINS margins{0, 0, 1, 0};
        DwmExtendFrameIntoClientArea(hwnd, &margins);
    }
    return w;
}

MainWindow::~MainWindow() {
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

RECT MainWindow::client_bounds() const {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r;
}

void MainWindow::show() {
    if (!options_.visible) return;
    ShowWindow(hwnd_, options_.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (options_.focused) SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
}

void MainWindow::minimize() { ShowWindow(hwnd_, SW_MINIMIZE); }

void MainWindow::close() { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

void MainWindow::start_dragging() {
    // Posted, not sent: the system's move loop runs until the button is released, and the call
    // that asked for it is answered first.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_NCCALCSIZE:
        // Without decorations the whole window is client area.
        if (wp && !options_.decorations) return 0;
        break;
    case WM_NCHITTEST:
        // No border to size by: everything is client, dragging goes through start_dragging().
        if (!options_.resizable && !options_.decorations) return HTCLIENT;
        break;
    case WM_NCACTIVATE:
        // Keeps Windows from painting a caption into the frameless window on activation changes.
        if (!options_.decorations) return DefWindowProcW(hwnd_, msg, wp, -1);
        break;
    case WM_SYSCOMMAND: {
        const WPARAM cmd = wp & 0xFFF0;
        if ((cmd == SC_MAXIMIZE && !options_.maximizable) || (cmd == SC_SIZE && !options_.resizable) ||
            (cmd == SC_MINIMIZE && !options_.minimizable))
            return 0;
        break;
    }
    case WM_GETMINMAXINFO: {
        if (!options_.resizable) {
            const SIZE s = outer_size_for_dpi(GetDpiForWindow(hwnd_));
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            info->ptMinTrackSize = {s.cx, s.cy};
            info->ptMaxTrackSize = {s.cx, s.cy};
            info->ptMaxSize = {s.cx, s.cy};
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGING: {
        // The size is fixed whoever asks (the border is gone, but SetWindowPos is not).
        auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
        if (!options_.resizable && !(pos->flags & SWP_NOSIZE) && !IsIconic(hwnd_)) {
            const SIZE s = outer_size_for_dpi(GetDpiForWindow(hwnd_));
            pos->cx = s.cx;
            pos->cy = s.cy;
        }
        break;
    }
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lp);
        const SIZE s = outer_size_for_dpi(HIWORD(wp));
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        // Minimised, the view keeps its bounds and stays visible: the agent's page goes on
        // working (timers, live frames) while its window is down.
        if (wp != SIZE_MINIMIZED && on_bounds_changed) on_bounds_changed(client_bounds());
        // A window activated while minimised has no focus (keys arrive as system keys); restored,
        // it may not be given any. Checked once the restore is over, when a WM_SETFOCUS that
        // came with it has been handled.
        if (minimised_ && wp != SIZE_MINIMIZED) PostMessageW(hwnd_, kFocusIfUnfocusedMessage, 0, 0);
        minimised_ = wp == SIZE_MINIMIZED;
        return 0;
    }
    case kFocusIfUnfocusedMessage:
        if (!IsIconic(hwnd_) && GetActiveWindow() == hwnd_ && !GetFocus() && on_focused) on_focused();
        return 0;
    case WM_SETFOCUS:
        // Activation focuses the top-level window itself, not the view inside it: without this
        // the page gets no keys after Alt+Tab or a click on the taskbar button.
        if (!IsIconic(hwnd_) && on_focused) on_focused();
        return 0;
    case WM_MOVE:
        if (on_moved) on_moved();
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd_);
        return 0;
    case WM_DESTROY:
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace marivane::win
