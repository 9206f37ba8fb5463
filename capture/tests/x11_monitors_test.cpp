// Against a real X server split into two RandR monitors (its own Xvfb, one for the whole
// program): screenshots show every monitor at its place and black where none is, the live frame
// shows the primary monitor only, and a layout change between two captures is followed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../capture_command.h"
#include "../capture_pipeline.h"
#include "../capture_platform.h"
#include "../capture_texts.h"
#include "../capturer_slot.h"
#include "../display_enumeration.h"
#include "png_decode.h"
#include "split_screen_x11.h"

namespace marivane {
namespace {

using testing::decode_png;
using testing::SplitMonitor;
using testing::SplitScreen;

// The notes' layout: a 1920 x 1080 primary right of a 1280 x 1024 monitor; (0,1024)-(1280,1080)
// belongs to no monitor.
const std::vector<SplitMonitor> kTwoMonitors{{"RIGHT", 1280, 0, 1920, 1080, true, 1},
                                             {"LEFT", 0, 0, 1280, 1024, false, 2}};

class X11Monitors : public ::testing::Test {
public:
    // The server ends with the program's statics, after the capture's own connections (the
    // thread's capturers, the platform's) are closed: Xlib ends a process whose server went away.
    static void SetUpTestSuite() {
        static SplitScreen screen(3200, 1080);
        screen_ = &screen;
    }
    void SetUp() override { screen_->set_monitors(kTwoMonitors); }

    static void expect_picture(const std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height,
                               const std::vector<std::uint8_t>& expected, const std::string& what) {
        auto decoded = decode_png(png);
        ASSERT_EQ(decoded.error, "") << what;
        ASSERT_EQ(decoded.width, width) << what;
        ASSERT_EQ(decoded.height, height) << what;
        ASSERT_EQ(decoded.rgba.size(), expected.size()) << what;
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < expected.size(); i += 4)
            if (std::memcmp(&decoded.rgba[i], &expected[i], 4) != 0 && differing++ == 0) first = i / 4;
        EXPECT_EQ(differing, 0u) << what << ": first differing pixel at x=" << first % width << " y=" << first / width;
    }

    static inline SplitScreen* screen_ = nullptr;
};

TEST_F(X11Monitors, EveryRandrMonitorIsADisplayAndThePrimaryIsMarked) {
    auto displays = enumerate_displays(system_capture_platform());
    ASSERT_TRUE(displays.ok()) << kind_text(displays.kind());
    ASSERT_EQ(displays.value().size(), 2u);
    EXPECT_EQ(displays.value()[0]->desktop_rect(), (DesktopRect{1280, 0, 3200, 1080}));
    EXPECT_TRUE(displays.value()[0]->primary());
    EXPECT_EQ(displays.value()[1]->desktop_rect(), (DesktopRect{0, 0, 1280, 1024}));
    EXPECT_FALSE(displays.value()[1]->primary());
}

TEST_F(X11Monitors, ScreenshotShowsBothMonitorsAndTheLiveFrameOnlyThePrimary) {
    auto shot = capture_png(EncoderSettings::Screenshot);
    ASSERT_TRUE(shot.ok()) << shot.error();
    expect_picture(shot.value(), 3200, 1080, screen_->expected_desktop_rgba(), "screenshot");
    auto live = capture_png(EncoderSettings::LiveFrame);
    ASSERT_TRUE(live.ok()) << live.error();
    expect_picture(live.value(), 1920, 1080, screen_->expected_monitor_rgba(0), "live frame");

    // A change on the monitor that is not primary shows in the next screenshot.
    screen_->repaint(1, 7);
    shot = capture_png(EncoderSettings::Screenshot);
    ASSERT_TRUE(shot.ok()) << shot.error();
    expect_picture(shot.value(), 3200, 1080, screen_->expected_desktop_rgba(), "screenshot after repainting LEFT");
}

TEST_F(X11Monitors, ALayoutChangeBetweenCapturesIsFollowedAndLoggedOnce) {
    CaptureLock lock;
    LayoutWatch watch;
    std::vector<std::string> lines;
    auto log = [&](std::string_view line) { lines.emplace_back(line); };
    CapturerSlot desktop(CaptureScope::WholeDesktop, log, &watch);
    CapturerSlot live(CaptureScope::PrimaryMonitor, log, &watch);
    PngWriter writer;
    EncodingCache desktop_cache, live_cache;
    auto capture = [&](CapturerSlot& slot, EncodingCache& cache, EncoderSettings settings) {
        const CaptureContext context{lock, [&] { return slot.take(system_capture_platform()); },
                                     [](std::chrono::milliseconds) {}, writer, cache};
        return run_capture_png(context, settings);
    };
    ASSERT_TRUE(capture(desktop, desktop_cache, EncoderSettings::Screenshot).ok());
    ASSERT_TRUE(capture(live, live_cache, EncoderSettings::LiveFrame).ok());
    EXPECT_TRUE(lines.empty());

    // LEFT unplugged, a smaller monitor lower down becomes primary (the server lists it first):
    // setmonitor sends no RandR event, so only the check before each capture can notice it.
    screen_->set_monitors({{"RIGHT", 1280, 0, 1920, 1080, false, 3}, {"LOW", 0, 360, 1280, 720, true, 4}});
    auto shot = capture(desktop, desktop_cache, EncoderSettings::Screenshot);
    ASSERT_TRUE(shot.ok()) << shot.error();
    expect_picture(shot.value(), 3200, 1080, screen_->expected_desktop_rgba(), "screenshot after the change");
    auto frame = capture(live, live_cache, EncoderSettings::LiveFrame);
    ASSERT_TRUE(frame.ok()) << frame.error();
    expect_picture(frame.value(), 1280, 720, screen_->expected_monitor_rgba(1), "live frame of the new primary");
    EXPECT_EQ(lines, std::vector<std::string>{std::string(kLayoutChangedPrefix) +
                                              "2 monitors: 1280x720 at (0,360) primary, 1920x1080 at (1280,0)"});

    // Down to one monitor: the screenshot is that monitor alone.
    screen_->set_monitors({{"RIGHT", 1280, 0, 1920, 1080, true, 5}});
    shot = capture(desktop, desktop_cache, EncoderSettings::Screenshot);
    ASSERT_TRUE(shot.ok()) << shot.error();
    expect_picture(shot.value(), 1920, 1080, screen_->expected_monitor_rgba(0), "screenshot of one monitor");
    EXPECT_EQ(lines.size(), 2u);
}

// The developer tool (a process of its own) captures the same way.
TEST_F(X11Monitors, InvokeToolCapturesTheDesktopAndThePrimary) {
    for (const char* command : {"capture_screenshot", "capture_live_frame"}) {
        const std::string line = std::string(MARIVANE_INVOKE_PATH) + " " + command;
        FILE* pipe = popen(line.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[1 << 16];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0) << command;
        std::vector<std::uint8_t> bytes;
        for (std::size_t at = out.find('[') + 1; at < out.size() && out[at] != ']';) {
            bytes.push_back(static_cast<std::uint8_t>(std::strtoul(out.c_str() + at, nullptr, 10)));
            at = out.find_first_of(",]", at);
            if (out[at] == ',') ++at;
        }
        if (std::string(command) == "capture_screenshot")
            expect_picture(bytes, 3200, 1080, screen_->expected_desktop_rgba(), command);
        else
            expect_picture(bytes, 1920, 1080, screen_->expected_monitor_rgba(0), command);
    }
}

// Xorg with the dummy driver: real outputs whose modes and positions change while the capture
// runs (RandR events, a resized root). Skipped where Xorg or its dummy driver cannot start here.
TEST(XorgDummyLayout, UnpluggingAndMovingOutputsIsFollowedByTheNextCapture) {
    const char* outer = std::getenv("DISPLAY");
    const std::string outer_display = outer ? outer : "";
    std::unique_ptr<SplitScreen> server;
    // Before the server goes: the platform's own connection is moved back to the display the
    // program had (Xlib ends a program whose connection's server went away).
    struct Restore {
        const std::string& display;
        ~Restore() {
            if (display.empty()) unsetenv("DISPLAY");
            else setenv("DISPLAY", display.c_str(), 1);
            (void)system_capture_platform().monitors();
        }
    };
    try {
        server = std::make_unique<SplitScreen>(SplitScreen::XorgDummy{});
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what() << " (needs root and xserver-xorg-video-dummy)";
    }
    Restore restore{outer_display};
    CaptureLock lock;
    LayoutWatch watch;
    std::vector<std::string> lines;
    CapturerSlot desktop(CaptureScope::WholeDesktop, [&](std::string_view line) { lines.emplace_back(line); }, &watch);
    CapturerSlot live(CaptureScope::PrimaryMonitor, [&](std::string_view line) { lines.emplace_back(line); }, &watch);
    PngWriter writer;
    EncodingCache desktop_cache, live_cache;
    auto capture = [&](CapturerSlot& slot, EncodingCache& cache, EncoderSettings settings) {
        const CaptureContext context{lock, [&] { return slot.take(system_capture_platform()); },
                                     [](std::chrono::milliseconds) {}, writer, cache};
        return run_capture_png(context, settings);
    };
    auto expect_both = [&](std::uint32_t width, std::uint32_t height, std::size_t primary, const std::string& what) {
        auto shot = capture(desktop, desktop_cache, EncoderSettings::Screenshot);
        ASSERT_TRUE(shot.ok()) << what << ": " << shot.error();
        X11Monitors::expect_picture(shot.value(), width, height, server->expected_desktop_rgba(), what);
        auto frame = capture(live, live_cache, EncoderSettings::LiveFrame);
        ASSERT_TRUE(frame.ok()) << what << ": " << frame.error();
        const SplitMonitor& m = server->monitors()[primary];
        X11Monitors::expect_picture(frame.value(), static_cast<std::uint32_t>(m.width),
                                    static_cast<std::uint32_t>(m.height), server->expected_monitor_rgba(primary),
                                    what + ", live frame");
    };

    server->set_monitors({{"DUMMY0", 1280, 0, 1920, 1080, true, 1}, {"DUMMY1", 0, 0, 1280, 1024, false, 2}});
    expect_both(3200, 1080, 0, "two outputs");
    server->set_monitors({{"DUMMY0", 0, 0, 1920, 1080, true, 3}});
    expect_both(1920, 1080, 0, "DUMMY1 switched off, DUMMY0 moved to the origin");
    server->set_monitors({{"DUMMY0", 0, 1024, 1920, 1080, false, 4}, {"DUMMY1", 320, 0, 1280, 1024, true, 5}});
    expect_both(1920, 2104, 1, "DUMMY1 back above, primary");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         std::string(kLayoutChangedPrefix) + "1 monitor: 1920x1080 at (0,0) primary",
                         std::string(kLayoutChangedPrefix) + "2 monitors: 1280x1024 at (320,0) primary, 1920x1080 at (0,1024)"}))
        << "one line per change, nothing else";
}

}  // namespace
}  // namespace marivane
