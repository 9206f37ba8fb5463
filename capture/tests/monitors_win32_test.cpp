// Under wine with two monitors, the secondary at a negative origin (wine_two_monitors.sh sets the
// X server and wine up): each monitor shows a window of this test painted with its own pattern,
// a white window covers the part of the virtual screen no monitor shows, and the capture commands
// must return the whole desktop (screenshot) and the primary monitor alone (live frame).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../capture_path.h"
#include "../capture_pipeline.h"
#include "../capture_texts.h"
#include "../capturer_slot.h"
#include "invoke_win32.h"
#include "monitor_pattern.h"
#include "painted_screen_win32.h"
#include "png_decode.h"

namespace marivane {
namespace {

using testing::capture_lines;
using testing::decode_png;
using testing::invoke;
using testing::PaintedScreen;

struct Monitor {
    RECT rect;
    bool primary;
};

// Lists the monitors in enumeration order, an order that also fixes their seeds: index 0 is
// painted with seed 1, index 1 with seed 2. The callback captures nothing, as the API takes a
// plain function pointer, so the vector travels through the LPARAM.
std::vector<Monitor> system_monitors() {
    std::vector<Monitor> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
            MONITORINFO info{};
            // GetMonitorInfoW fails unless cbSize holds the structure's size.
            info.cbSize = sizeof info;
            GetMonitorInfoW(monitor, &info);
            reinterpret_cast<std::vector<Monitor>*>(list)->push_back(
                {info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

// Row by row from the top, in coordinates relative to the monitor's own corner, so a negative
// origin never reaches the pattern function.
std::vector<std::uint32_t> pattern(unsigned seed, const RECT& r) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    std::vector<std::uint32_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rgb.push_back(testing::monitor_pattern_rgb(seed, x, y, width, height));
    return rgb;
}

// Paints the desktop once for the whole suite, so the tests share the windows and a test that
// repaints one must put its pattern back.
class TwoMonitors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before the first measurement, so monitor rectangles and system metrics are in real
        // pixels and not scaled ones.
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        monitors_ = system_monitors();
        // painted_ has two slots, so any other count leaves everything unpainted, and SetUp then
        // fails each test before its body runs.
        if (monitors_.size() != 2) return;
        virtual_ = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
        // The metrics give a size, not an edge: left -800 and width 1824 give right 1024.
        virtual_.right = virtual_.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        virtual_.bottom = virtual_.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
        backdrop_ = new PaintedScreen(virtual_);
        // White where expected() wants black, so window content leaking into an area without a
        // monitor shows up as a difference.
        backdrop_->show(std::vector<std::uint32_t>(
            static_cast<std::size_t>(virtual_.right - virtual_.left) * (virtual_.bottom - virtual_.top), 0xFFFFFF));
        for (std::size_t i = 0; i < monitors_.size(); ++i) {
            painted_[i] = new PaintedScreen(monitors_[i].rect);
            painted_[i]->show(pattern(static_cast<unsigned>(i + 1), monitors_[i].rect));
        }
    }
    static void TearDownTestSuite() {
        for (PaintedScreen*& p : painted_) delete p, p = nullptr;
        delete backdrop_;
        backdrop_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(monitors_.size(), 2u) << "run by wine_two_monitors.sh: two monitors expected"; }

    // The picture of `area`: each monitor's pattern where it is, black elsewhere.
    static std::vector<std::uint8_t> expected(const RECT& area) {
        std::vector<std::uint8_t> rgba;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                std::uint32_t rgb = 0;
                for (std::size_t i = 0; i < monitors_.size(); ++i) {
                    const RECT& r = monitors_[i].rect;
                    // Bounds are half-open: for a monitor from -800 to 0, x = -800 is its column 0
                    // and x = 0 is already outside.
                    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                        rgb = testing::monitor_pattern_rgb(static_cast<unsigned>(i + 1), x - r.left, y - r.top,
                                                           r.right - r.left, r.bottom - r.top);
                }
                rgba.insert(rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                         static_cast<std::uint8_t>(rgb), 255});
            }
        return rgba;
    }

    // Compares all four bytes of every pixel, so alpha must be 255 as well. The size checks come
    // first because the loop indexes both buffers by the same i; a failed one leaves only this
    // helper, and the caller goes on.
    static void expect_picture(const std::vector<std::uint8_t>& png, const RECT& area, const std::string& what) {
        auto decoded = decode_png(png);
        ASSERT_EQ(decoded.error, "") << what;
        const auto width = static_cast<std::uint32_t>(area.right - area.left);
        ASSERT_EQ(decoded.width, width) << what;
        ASSERT_EQ(decoded.height, static_cast<std::uint32_t>(area.bottom - area.top)) << what;
        const auto want = expected(area);
        ASSERT_EQ(decoded.rgba.size(), want.size()) << what;
        std::size_t differing = 0, first = 0;
        // The postfix increment lets only the first mismatch set first. At width 1824, pixel 1830
        // is reported as 6 right of area.left and 1 below area.top.
        for (std::size_t i = 0; i < want.size(); i += 4)
            if (std::memcmp(&decoded.rgba[i], &want[i], 4) != 0 && differing++ == 0) first = i / 4;
        EXPECT_EQ(differing, 0u) << what << ": first differing pixel at x=" << area.left + static_cast<long>(first % width)
                                 << " y=" << area.top + static_cast<long>(first / width);
    }

    static RECT primary() {
        for (const Monitor& m : monitors_)
            if (m.primary) return m.rect;
        // An empty rectangle when no monitor is flagged primary.
        return {};
    }

    static inline std::vector<Monitor> monitors_;
    static inline RECT virtual_{};
    static inline PaintedScreen* backdrop_ = nullptr;
    static inline PaintedScreen* painted_[2] = {nullptr, nullptr};
};

TEST_F(TwoMonitors, TheSecondaryLiesAtANegativeOrigin) {
    EXPECT_EQ(primary().left, 0);
    EXPECT_LT(virtual_.left, 0) << "the layout this test is about";
}

TEST_F(TwoMonitors, ToolReturnsTheWholeDesktopAndThePrimaryMonitor) {
    for (const wchar_t* command : {L"capture_screenshot", L"capture_live_frame"}) {
        // Builds a wstring so that text is compared, not pointers.
        const bool screenshot = command == std::wstring(L"capture_screenshot");
        const std::string name = screenshot ? "capture_screenshot" : "capture_live_frame";
        const testing::Invoked run = invoke(MARIVANE_INVOKE_EXE, command);
        ASSERT_EQ(run.status, 0u) << name << ": " << run.out.substr(0, 200) << run.err;
        expect_picture(nlohmann::json::parse(run.out).get<std::vector<std::uint8_t>>(), screenshot ? virtual_ : primary(),
                       name);
        // Whole-vector equality: a second tagged line fails as surely as a missing one.
        EXPECT_EQ(capture_lines(run.err), std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + "other error"})
            << name << ": both outputs refuse duplication, one GDI copy serves them";
    }
}

TEST_F(TwoMonitors, ScreenshotFollowsAChangeOnTheSecondary) {
    CaptureLock lock;
    // One slot, writer and cache serve both captures, so the second has to show the change despite
    // whatever they hold from the first.
    CapturerSlot slot(CaptureScope::WholeDesktop, [](std::string_view) {});
    PngWriter writer;
    EncodingCache cache;
    const CaptureContext context{lock, [&] { return slot.take(system_capture_platform()); },
                                 [](std::chrono::milliseconds) {}, writer, cache};
    auto first = run_capture_png(context, EncoderSettings::Screenshot);
    ASSERT_TRUE(first.ok()) << first.error();
    expect_picture(first.value(), virtual_, "first screenshot");

    const std::size_t secondary = monitors_[0].primary ? 1 : 0;
    painted_[secondary]->show(pattern(9, monitors_[secondary].rect));
    auto second = run_capture_png(context, EncoderSettings::Screenshot);
    // Restored before any assertion, as a failed ASSERT would return and leave seed 9 on screen
    // for the other tests.
    painted_[secondary]->show(pattern(static_cast<unsigned>(secondary + 1), monitors_[secondary].rect));
    ASSERT_TRUE(second.ok()) << second.error();
    auto decoded = decode_png(second.value());
    ASSERT_EQ(decoded.error, "");
    // The secondary's first pixel (its colour bar) now has seed 9's colour.
    const std::uint32_t rgb = testing::monitor_pattern_rgb(9, 0, 0, 2, 2);
    // Byte offset of the secondary's top left pixel in the virtual screen picture, four bytes per
    // pixel. With the virtual screen at (-800, 0), 1824 wide, and the secondary at (-800, 100):
    // (100 * 1824 + 0) * 4 = 729600.
    const std::size_t at = (static_cast<std::size_t>(monitors_[secondary].rect.top - virtual_.top) * decoded.width +
                            (monitors_[secondary].rect.left - virtual_.left)) * 4;
    EXPECT_EQ(decoded.rgba[at], static_cast<std::uint8_t>(rgb >> 16));
    EXPECT_EQ(decoded.rgba[at + 1], static_cast<std::uint8_t>(rgb >> 8));
    EXPECT_EQ(decoded.rgba[at + 2], static_cast<std::uint8_t>(rgb));
}

}  // namespace
}  // namespace marivane
