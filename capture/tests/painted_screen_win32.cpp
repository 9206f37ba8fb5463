/*
 * Covers a screen rectangle with a topmost popup window and blits the caller's pixels into it. The
 * constructor creates the window hidden and hands its own pointer to the window procedure, which
 * routes WM_PAINT back to the object. Showing a picture stores it, forces a paint, then pumps
 * messages and polls sample pixels from the screen until they match or the tries run out.
 */
#include "painted_screen_win32.h"

#include "base/windows/tests/message_pump.h"

namespace marivane::testing {

namespace {

RECT primary_monitor() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
}

}  // namespace

PaintedScreen::PaintedScreen() : PaintedScreen(primary_monitor()) {}

PaintedScreen::PaintedScreen(const RECT& r) {
    left_ = r.left;
    top_ = r.top;
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &PaintedScreen::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"MarivanePaintedScreen";
    RegisterClassW(&window_class);  // fails harmlessly when another instance registered it
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, window_class.lpszClassName, L"", WS_POPUP, r.left,
                              r.top, width_, height_, nullptr, nullptr, window_class.hInstance, this);
}

PaintedScreen::~PaintedScreen() {
    if (window_) DestroyWindow(window_);
}

void PaintedScreen::show(std::vector<std::uint32_t> rgb) {
    rgb_ = std::move(rgb);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    // The system shows a painted window a little later (under wine: when the window's surface is
    // flushed to the X server); wait until a few spread-out pixels read back as painted.
    for (int wait = 0; wait < 100; ++wait) {
        pump_for(50);
        if (on_screen()) return;
    }
}

bool PaintedScreen::on_screen() const {
    // A picture of the wrong size is neither painted nor reported as shown, so the indexing below
    // stays in range and the caller waits out every try.
    if (rgb_.size() != static_cast<std::size_t>(width_) * height_) return false;
    HDC screen = GetDC(nullptr);
    bool shown = true;
    const POINT samples[] = {{0, 0}, {width_ - 1, height_ - 1}, {width_ / 2, height_ / 2}, {width_ / 3, height_ * 3 / 4}};
    for (const POINT& at : samples) {
        const std::uint32_t rgb = rgb_[static_cast<std::size_t>(at.y) * width_ + at.x];
        // COLORREF keeps red in the low byte, so 0x112233 in the picture must read back as
        // 0x332211.
        const COLORREF expected = RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
        if (GetPixel(screen, left_ + at.x, top_ + at.y) != expected) shown = false;
    }
    ReleaseDC(nullptr, screen);
    return shown;
}

void PaintedScreen::paint(HDC dc) const {
    if (rgb_.size() != static_cast<std::size_t>(width_) * height_) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, width_, height_, 0, 0, 0, height_, rgb_.data(), &info, DIB_RGB_COLORS);
}

LRESULT CALLBACK PaintedScreen::procedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW; messages that arrive before it
    // find null user data and are not painted.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<PaintedScreen*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Claiming the erase as done keeps a background from being drawn before the picture.
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT && self) {
        PAINTSTRUCT paint;
        // BeginPaint validates the update region; without it the system would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &paint);
        self->paint(dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wp, lp);
}

}  // namespace marivane::testing
