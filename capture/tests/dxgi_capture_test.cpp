// Against the real DXGI layer (wine in CI): enumeration works there, duplication does not.
#include <gtest/gtest.h>
#include <windows.h>

#include "../capture_command.h"
#include "../capture_platform.h"
#include "../display_enumeration.h"

namespace marivane {
namespace {

TEST(DxgiCapture, EnumeratesTheDesktopOutput) {
    auto displays = enumerate_displays(system_capture_platform());
    ASSERT_TRUE(displays.ok()) << kind_text(displays.kind());
    ASSERT_FALSE(displays.value().empty());
    const DesktopRect rect = displays.value()[0]->desktop_rect();
    EXPECT_GT(rect.right - rect.left, 0);
    EXPECT_GT(rect.bottom - rect.top, 0);
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's DuplicateOutput answers E_NOTIMPL; on Windows the duplication works.
TEST(DxgiCapture, CommandReportsAFailedDuplicationOrReturnsAPng) {
    for (int call = 0; call < 2; ++call) {
        auto png = capture_png(call == 0 ? EncoderSettings::LiveFrame : EncoderSettings::Screenshot);
        if (under_wine()) {
            ASSERT_FALSE(png.ok());
            EXPECT_EQ(png.error(), "Failed to create capturer: other error");
        } else if (png.ok()) {
            ASSERT_GT(png.value().size(), 8u);
            EXPECT_EQ(png.value()[1], 'P');
        } else {
            ADD_FAILURE() << png.error();
        }
    }
}

}  // namespace
}  // namespace marivane
