// Against the real DXGI layer (wine in CI): the desktop output is listed first, and it is the
// primary monitor, the one the GDI path copies.
#include <windows.h>

#include <gtest/gtest.h>

#include "../capture_platform.h"
#include "../display_enumeration.h"

namespace marivane {
namespace {

TEST(DxgiCapture, EnumeratesTheDesktopOutput) {
    auto displays = enumerate_displays(system_capture_platform());
    ASSERT_TRUE(displays.ok()) << kind_text(displays.kind());
    ASSERT_FALSE(displays.value().empty());
    const DesktopRect rect = displays.value()[0]->desktop_rect();
    MONITORINFO primary{};
    primary.cbSize = sizeof primary;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
    EXPECT_EQ(rect.left, primary.rcMonitor.left);
    EXPECT_EQ(rect.top, primary.rcMonitor.top);
    EXPECT_EQ(rect.right, primary.rcMonitor.right);
    EXPECT_EQ(rect.bottom, primary.rcMonitor.bottom);
}

}  // namespace
}  // namespace marivane
