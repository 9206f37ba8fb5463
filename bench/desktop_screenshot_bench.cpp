// What a screenshot of the whole desktop costs with one monitor and with two: an own Xvfb split
// into RandR monitors (3200 x 1080: one 1920 x 1080 monitor, then that one and a 1280 x 1024 one
// left of it), each round a one-pixel change on every monitor, then the capture (every monitor
// read and composed) and the screenshot encoding, timed apart. Wall-clock medians; the rounds of
// the two layouts alternate, so load from elsewhere hits both alike.
//   bench_desktop_screenshot [ROUNDS]   (default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/capture_platform.h"
#include "capture/capturer_slot.h"
#include "capture/frame_encoding.h"
#include "capture/tests/split_screen_x11.h"

namespace {

using marivane::testing::SplitMonitor;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Layout {
    const char* name;
    std::vector<SplitMonitor> monitors;
    std::vector<double> take_ms, encode_ms, png_kib;
    std::size_t width = 0, height = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    constexpr int kCapturesPerRound = 3;
    // Static: the server must outlive the capture's connections, closed when the program ends.
    static marivane::testing::SplitScreen screen(3200, 1080);
    std::vector<Layout> layouts{
        {"one", {{"RIGHT", 1280, 0, 1920, 1080, true, 1}}},
        {"two", {{"RIGHT", 1280, 0, 1920, 1080, true, 1}, {"LEFT", 0, 0, 1280, 1024, false, 2}}},
    };
    marivane::PngWriter writer;
    for (int round = 0; round < rounds; ++round) {
        for (Layout& layout : layouts) {
            screen.set_monitors(layout.monitors);
            marivane::CapturerSlot slot(marivane::CaptureScope::WholeDesktop, [](std::string_view) {}, nullptr);
            auto& platform = marivane::system_capture_platform();
            (void)slot.take(platform);  // opening is not what is measured
            for (int capture = 0; capture < kCapturesPerRound; ++capture) {
                screen.touch();
                const auto start = Clock::now();
                auto outcome = slot.take(platform);
                const auto taken = Clock::now();
                auto* frame = std::get_if<marivane::ThreadFrame>(&outcome);
                if (!frame || !frame->fresh) {
                    std::fprintf(stderr, "bench_desktop_screenshot: no new frame (%s)\n", layout.name);
                    return 1;
                }
                auto png = marivane::encode_frame(*frame->frame, marivane::EncoderSettings::Screenshot, writer);
                const auto encoded = Clock::now();
                if (!png.ok()) {
                    std::fprintf(stderr, "bench_desktop_screenshot: %s\n", png.error().c_str());
                    return 1;
                }
                layout.width = frame->frame->width;
                layout.height = frame->frame->height;
                layout.take_ms.push_back(std::chrono::duration<double, std::milli>(taken - start).count());
                layout.encode_ms.push_back(std::chrono::duration<double, std::milli>(encoded - taken).count());
                layout.png_kib.push_back(static_cast<double>(png.value().size()) / 1024);
            }
        }
    }
    std::printf("desktop screenshot, medians of %d captures per layout (wall clock)\n", rounds * kCapturesPerRound);
    std::printf("%-8s %-10s %10s %10s %10s\n", "layout", "desktop", "capture_ms", "encode_ms", "png_kib");
    for (const Layout& layout : layouts) {
        const std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
        std::printf("monitors-%-3s %-10s %10.2f %10.2f %10.1f\n", layout.name, size.c_str(), median(layout.take_ms),
                    median(layout.encode_ms), median(layout.png_kib));
    }
    std::printf("two/one  capture %.2fx  encode %.2fx\n", median(layouts[1].take_ms) / median(layouts[0].take_ms),
                median(layouts[1].encode_ms) / median(layouts[0].encode_ms));
    return 0;
}
