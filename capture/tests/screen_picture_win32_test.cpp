// Against the system's own GDI and DXGI (wine in CI, where DuplicateOutput is not implemented
// and the GDI path captures): the test covers the primary monitor with a window of its own
// painting and checks that the capture commands return exactly that picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/windows/tests/message_pump.h"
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
using testing::Invoked;
using testing::under_wine;
using testing::PaintedScreen;

// The pattern over the whole screen, and the RGBA a capture of it must decode to.
struct Picture {
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> rgba;
};

Picture pattern(unsigned seed, int width, int height) {
    Picture p;
    p.rgb.reserve(static_cast<std::size_t>(width) * height);
    p.rgba.reserve(p.rgb.capacity() * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = testing::monitor_pattern_rgb(seed, x, y, width, height);
            p.rgb.push_back(rgb);
            p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                         static_cast<std::uint8_t>(rgb), 255});
        }
    return p;
}

// One window for the suite: under wine, destroying a shown window takes about two seconds.
class ScreenPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        screen_ = new PaintedScreen;
    }
    static void TearDownTestSuite() {
        delete screen_;
        screen_ = nullptr;
    }

    void show(unsigned seed) {
        Picture picture = pattern(seed, screen_->width(), screen_->height());
        expected_rgba_ = std::move(picture.rgba);
        screen_->show(std::move(picture.rgb));
    }

    void expect_shows_picture(const std::vector<std::uint8_t>& png, const std::string& what) {
        auto decoded = decode_png(png);
        ASSERT_EQ(decoded.error, "") << what;
        EXPECT_EQ(decoded.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN))) << what;
        EXPECT_EQ(decoded.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))) << what;
        ASSERT_EQ(decoded.rgba.size(), expected_rgba_.size()) << what;
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < decoded.rgba.size(); i += 4)
            if (std::memcmp(&decoded.rgba[i], &expected_rgba_[i], 4) != 0 && differing++ == 0) first = i / 4;
        EXPECT_EQ(differing, 0u) << what << ": first differing pixel at x=" << first % screen_->width()
                                 << " y=" << first / screen_->width();
    }

    static inline PaintedScreen* screen_ = nullptr;
    std::vector<std::uint8_t> expected_rgba_;
};

// Each run of the tool is a new process: under wine it logs the switch to GDI once.
TEST_F(ScreenPicture, BothCommandsOfTheToolReturnThePaintedPicture) {
    show(1);
    for (const wchar_t* command : {L"capture_screenshot", L"capture_live_frame"}) {
        const std::string name = command == std::wstring(L"capture_screenshot") ? "capture_screenshot" : "capture_live_frame";
        const Invoked run = invoke(MARIVANE_INVOKE_EXE, command);
        ASSERT_EQ(run.status, 0u) << name << ": " << run.out.substr(0, 200) << run.err;
        const auto bytes = nlohmann::json::parse(run.out).get<std::vector<std::uint8_t>>();
        expect_shows_picture(bytes, name);
        if (under_wine()) {
            EXPECT_EQ(capture_lines(run.err), std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + "other error"})
                << name;
        }
    }
}

TEST_F(ScreenPicture, UnchangedScreenIsAnsweredAtOnceAndChangesShowUp) {
    show(2);
    CaptureLock lock;
    std::vector<std::string> lines;
    CapturerSlot slot([&](std::string_view line) { lines.emplace_back(line); });
    PngWriter writer;
    EncodingCache cache;
    int pauses = 0;
    const CaptureContext context{lock, [&] { return slot.take(system_capture_platform()); },
                                 [&](std::chrono::milliseconds) { ++pauses; }, writer, cache};

    auto first = run_capture_png(context, EncoderSettings::LiveFrame);
    ASSERT_TRUE(first.ok()) << first.error();
    expect_shows_picture(first.value(), "first frame");
    for (int call = 0; call < 3; ++call) {
        auto again = run_capture_png(context, EncoderSettings::LiveFrame);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_TRUE(again.value() == first.value()) << "call " << call;
    }
    EXPECT_EQ(pauses, 0) << "an unchanged screen needs no attempt loop";
    // Nothing changed, so the frame handed out is the held one, not a new copy.
    for (int take = 0; take < 2; ++take) {
        auto outcome = slot.take(system_capture_platform());
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(outcome));
        EXPECT_FALSE(std::get<ThreadFrame>(outcome).fresh);
        EXPECT_EQ(std::get<ThreadFrame>(outcome).serial, cache.serial[1]);
    }

    show(3);
    auto changed = run_capture_png(context, EncoderSettings::Screenshot);
    ASSERT_TRUE(changed.ok()) << changed.error();
    expect_shows_picture(changed.value(), "after painting again");
    EXPECT_EQ(pauses, 0);
    if (under_wine()) {
        EXPECT_EQ(slot.path(), CapturePath::Gdi);
        EXPECT_EQ(lines, std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + "other error"})
            << "the path is logged once, when it changes";
    }
}

}  // namespace
}  // namespace marivane
