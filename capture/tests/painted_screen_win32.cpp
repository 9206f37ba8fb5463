#include "painted_screen_win32.h"

#include "../../sensing/tests/win32_message_pump.h"

namespace marivane::testing {

PaintedScreen::PaintedScreen() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& r = info.rcMonitor;
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &PaintedScreen::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"MarivanePaintedScreen";
    RegisterClassW(&window_class);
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
    pump_for(300);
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
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<PaintedScreen*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT && self) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        self->paint(dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wp, lp);
}

}  // namespace marivane::testing
