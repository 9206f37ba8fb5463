// Against the real X server: what the capture commands return is what the server shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "../capture_command.h"
#include "../capture_pipeline.h"
#include "../capture_platform.h"
#include "../capturer_slot.h"
#include "../display_enumeration.h"
#include "png_decode.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace marivane {
namespace {

using testing::decode_png;

// The test's own connection: draws patterns into a window over the whole screen and reads the root back.
class Screen {
public:
    // Uses the server that DISPLAY names and throws if there is none, so the fixture checks the
    // variable before it constructs a Screen.
    Screen() : display_(XOpenDisplay(nullptr)) {
        if (!display_) throw std::runtime_error("cannot open the X display named by DISPLAY");
        screen_ = DefaultScreen(display_);
        width_ = static_cast<unsigned>(DisplayWidth(display_, screen_));
        height_ = static_cast<unsigned>(DisplayHeight(display_, screen_));
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving, resizing or framing the window, so window
        // coordinates equal root coordinates.
        attributes.override_redirect = True;
        window_ = XCreateWindow(display_, RootWindow(display_, screen_), 0, 0, width_, height_, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(display_, window_);
        // Waits until the server has handled the requests. Captures run over other connections,
        // and nothing else orders their requests after these.
        XSync(display_, False);
    }
    ~Screen() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

    // A pattern with gradients, edges and a seed-dependent part, put in with one PutImage.
    void draw(unsigned seed) {
        // With 0 bytes per line, Xlib works out the row stride from the width and the 32-bit
        // padding; the allocation below relies on that stride.
        XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_),
                                     ZPixmap, 0, nullptr, width_, height_, 32, 0);
        // Must come from malloc: XDestroyImage frees the pixel buffer together with the image.
        image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height_));
        for (unsigned y = 0; y < height_; ++y)
            for (unsigned x = 0; x < width_; ++x) {
                // Red grows with x, green with y, and blue alternates in 16-pixel tiles. On a
                // 1920-wide screen with seed 1, the pixel at (960, 0) gets red 127, green 37 and
                // blue 0xC0, so 0x7F25C0. The next seed shifts green by 37 and swaps the tiles, so
                // every pixel changes.
                const unsigned long pixel = ((x * 255 / width_) << 16) | (((y + seed * 37) & 0xFF) << 8) |
                                            (((x / 16 + y / 16 + seed) % 2) ? 0xC0 : 0x10);
                XPutPixel(image, static_cast<int>(x), static_cast<int>(y), pixel);
            }
        GC gc = XCreateGC(display_, window_, 0, nullptr);
        XPutImage(display_, window_, gc, image, 0, 0, 0, 0, width_, height_);
        XFreeGC(display_, gc);
        XDestroyImage(image);
        // The picture is on the server when this returns, so a capture started next cannot see a
        // half-finished drawing.
        XSync(display_, False);
    }

    // The root window as the server shows it, as RGBA with alpha 255.
    std::vector<std::uint8_t> root_rgba() {
        // Reading the root includes the visible windows inside it, so the pattern drawn into
        // window_ comes back here.
        XImage* image = XGetImage(display_, RootWindow(display_, screen_), 0, 0, width_, height_, AllPlanes, ZPixmap);
        std::vector<std::uint8_t> rgba;
        rgba.reserve(std::size_t{width_} * height_ * 4);
        for (unsigned y = 0; y < height_; ++y)
            for (unsigned x = 0; x < width_; ++x) {
                // XGetPixel hides the image's byte order; the shifts assume the layout draw()
                // writes, so 0x7F25C0 becomes 127, 37, 192, 255.
                const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
                rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                         static_cast<std::uint8_t>(p), 255});
            }
        XDestroyImage(image);
        return rgba;
    }

private:
    Display* display_;
    int screen_ = 0;
    // Read once at construction: drawing and reading back both assume that the root keeps this
    // size.
    unsigned width_ = 0;
    unsigned height_ = 0;
    Window window_ = 0;
};

class X11Capture : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so no test meets a null screen_.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display: set DISPLAY (scripts/test runs Xvfb)";
        screen_ = std::make_unique<Screen>();
    }

    // Reads the root at the time of the check, not of the capture: draw nothing between the two. A
    // failed decode ends this helper only, and the calling test goes on.
    void expect_shows_screen(const std::vector<std::uint8_t>& png, const char* what) {
        auto decoded = decode_png(png);
        ASSERT_EQ(decoded.error, "") << what;
        EXPECT_EQ(decoded.width, screen_->width()) << what;
        EXPECT_EQ(decoded.height, screen_->height()) << what;
        EXPECT_TRUE(decoded.rgba == screen_->root_rgba()) << what << ": pixels differ from the root window";
    }

    // A pointer, so that the connection is opened only after the DISPLAY check.
    std::unique_ptr<Screen> screen_;
};

// Holds on a server with a single monitor that fills the screen.
TEST_F(X11Capture, TheFirstScreenIsTheOnlyDisplay) {
    auto displays = enumerate_displays(system_capture_platform());
    ASSERT_TRUE(displays.ok()) << kind_text(displays.kind());
    ASSERT_EQ(displays.value().size(), 1u);
    const DesktopRect rect = displays.value()[0]->desktop_rect();
    EXPECT_EQ(rect.right - rect.left, static_cast<std::int32_t>(screen_->width()));
    EXPECT_EQ(rect.bottom - rect.top, static_cast<std::int32_t>(screen_->height()));
}

TEST_F(X11Capture, BothCommandsReturnWhatTheServerShows) {
    screen_->draw(1);
    for (auto settings : {EncoderSettings::LiveFrame, EncoderSettings::Screenshot}) {
        auto png = capture_png(settings);
        ASSERT_TRUE(png.ok()) << png.error();
        expect_shows_screen(png.value(), settings == EncoderSettings::LiveFrame ? "live frame" : "screenshot");
    }
    // Differs from seed 1 in every pixel, so a stale picture from the loop above cannot pass.
    screen_->draw(2);
    auto png = capture_png(EncoderSettings::LiveFrame);
    ASSERT_TRUE(png.ok()) << png.error();
    expect_shows_screen(png.value(), "live frame after a change");
}

TEST_F(X11Capture, UnchangedScreenIsAnsweredAtOnceAndChangesShowUp) {
    screen_->draw(3);
    // Lock, slot, writer and cache belong to this test, so its first call starts without a
    // capturer or an encoded picture from earlier tests.
    CaptureLock lock;
    CapturerSlot slot;
    PngWriter writer;
    EncodingCache cache;
    int pauses = 0;
    // The pause callback counts instead of sleeping, which turns waiting between attempts into a
    // number the test can check.
    const CaptureContext context{lock, [&] { return slot.take(system_capture_platform()); },
                                 [&](std::chrono::milliseconds) { ++pauses; }, writer, cache};

    auto first = run_capture_png(context, EncoderSettings::LiveFrame);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(pauses, 0) << "a new capturer delivers the current image";
    expect_shows_screen(first.value(), "first frame");
    for (int call = 0; call < 3; ++call) {
        auto again = run_capture_png(context, EncoderSettings::LiveFrame);
        ASSERT_TRUE(again.ok()) << again.error();
        // Compares the encoded bytes, not just the decoded pixels.
        EXPECT_TRUE(again.value() == first.value());
    }
    // The counter is never reset, so each check also covers all calls before it.
    EXPECT_EQ(pauses, 0) << "an unchanged screen needs no attempt loop";

    screen_->draw(4);
    // Same slot and cache but other encoder settings: neither the old picture nor its encoding may
    // be returned.
    auto changed = run_capture_png(context, EncoderSettings::Screenshot);
    ASSERT_TRUE(changed.ok()) << changed.error();
    expect_shows_screen(changed.value(), "after drawing");
    EXPECT_EQ(pauses, 0) << "the damage of a finished drawing is seen at the first attempt";
}

// The developer tool prints a JSON byte array of a whole-screen PNG for each command.
TEST_F(X11Capture, InvokeToolPrintsThePngAsAJsonByteArray) {
    // The tool is a separate process that finds this server through the inherited DISPLAY.
    screen_->draw(5);
    for (const char* command : {"capture_screenshot", "capture_live_frame"}) {
        const std::string line = std::string(MARIVANE_INVOKE_PATH) + " " + command;
        FILE* pipe = popen(line.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[1 << 16];
        // Reads to the end before pclose, since the output is far larger than a pipe holds and the
        // tool would block on writing.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        // Nonzero if the tool failed; the message quotes only the first 200 characters because a
        // full array would flood the log.
        ASSERT_EQ(pclose(pipe), 0) << command << ": " << out.substr(0, 200);
        auto bytes = nlohmann::json::parse(out).get<std::vector<std::uint8_t>>();
        expect_shows_screen(bytes, command);
    }
}

}  // namespace
}  // namespace marivane
