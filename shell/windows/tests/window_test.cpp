// The main window as Windows sees it: class, style flags, fixed DPI-scaled size without a frame,
// and the system commands it refuses or follows.
#include <windows.h>

#include <gtest/gtest.h>

#include "shell/windows/window.h"

namespace {

using namespace marivane::win;

// Drains what is queued and returns at once instead of waiting for more. A WM_QUIT is dropped
// rather than obeyed, so one left by an earlier window on this thread does not end the draining.
void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class MainWindowTest : public ::testing::Test {
protected:
    // ASSERT_TRUE leaves SetUp when creation fails, so window_ is not dereferenced while null, and
    // GoogleTest then skips the test body.
    void SetUp() override {
        MainWindowOptions options;
        options.title = L"Marivane Desktop Agent";
        auto created = MainWindow::create(options);
        ASSERT_TRUE(created.ok()) << created.error();
        window_ = std::move(created.value());
        window_->show();
        pump_messages();
    }
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, ClassTitleAndStyleFlags) {
    HWND hwnd = window_->hwnd();
    wchar_t text[128] = {};
    GetClassNameW(hwnd, text, 128);
    EXPECT_STREQ(text, kMainWindowClass);
    GetWindowTextW(hwnd, text, 128);
    EXPECT_STREQ(text, L"Marivane Desktop Agent");
    // FindWindowW looks at top-level windows only, so a match also shows that this is not a child
    // window.
    EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), hwnd);

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    struct Flag {
        const char* name;
        DWORD bits;
        bool set;
    } flags[] = {
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX, true}, {"WS_SYSMENU", WS_SYSMENU, true},
        {"WS_VISIBLE", WS_VISIBLE, true},         {"WS_THICKFRAME", WS_THICKFRAME, false},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX, false}, {"WS_CHILD", WS_CHILD, false},
    };
    // The masked value is compared with the whole mask and f.set says whether a match is expected,
    // so one loop checks both required and forbidden flags.
    for (const auto& f : flags) EXPECT_EQ((style & f.bits) == f.bits, f.set) << f.name;
    EXPECT_TRUE(ex & WS_EX_APPWINDOW) << "a taskbar button";
    EXPECT_FALSE(ex & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex & WS_EX_TOPMOST);
}

TEST_F(MainWindowTest, FramelessAndSizedInLogicalPixels) {
    HWND hwnd = window_->hwnd();
    const int dpi = static_cast<int>(GetDpiForWindow(hwnd));
    RECT client{}, outer{};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &outer);
    // At one and a half times kDefaultDpi the 360 by 720 logical size becomes 540 by 1080 physical
    // pixels.
    EXPECT_EQ(client.right - client.left, MulDiv(360, dpi, kDefaultDpi));
    EXPECT_EQ(client.bottom - client.top, MulDiv(720, dpi, kDefaultDpi));
    // No title bar or border: the window is all client area.
    EXPECT_EQ(outer.right - outer.left, client.right);
    EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    // WM_NCHITTEST takes screen coordinates, hence the offset from the window rectangle. This
    // close to the corner a sizing frame would answer HTTOPLEFT.
    POINT inside{outer.left + 1, outer.top + 1};
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCLIENT)
        << "no border to resize by";
}

TEST_F(MainWindowTest, RefusesMaximizeAndResizeButMinimizes) {
    HWND hwnd = window_->hwnd();
    RECT before{};
    GetWindowRect(hwnd, &before);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    pump_messages();
    EXPECT_FALSE(IsZoomed(hwnd));

    // SWP_NOMOVE makes the zero position ignored, so this asks for a new size alone.
    SetWindowPos(hwnd, nullptr, 0, 0, 800, 900, SWP_NOMOVE | SWP_NOZORDER);
    pump_messages();
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "the size is held";
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);

    window_->minimize();
    pump_messages();
    EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(MainWindowTest, CloseDestroysTheWindowAndEndsTheLoop) {
    // Kept from before the close, because window_->hwnd() is null afterwards.
    HWND hwnd = window_->hwnd();
    window_->close();
    // The loop blocks until GetMessageW returns 0 for WM_QUIT, so a close that posted none would
    // leave the test waiting here.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);  // until WM_QUIT
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window_->hwnd(), nullptr);
}

}  // namespace
