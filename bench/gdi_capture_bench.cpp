// What capturing through GDI costs per frame, against the conversion + PNG encoding of the same
// frame in the same run (both settings). A window of the benchmark's own shows each 1920 x 1080
// frame of capture_frames over the primary monitor; the grab is a BitBlt of the monitor plus
// the comparison with the previous copy (an unchanged screen: the comparison runs to the end).
// Wall-clock medians: the copy's work is partly done outside this process (the display server
// under wine). Windows build; runs under wine with a 1920 x 1080 desktop, or on Windows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../capture/frame_encoding.h"
#include "../capture/tests/painted_screen_win32.h"
#include "../capture/windows/gdi_capturer.h"
#include "capture_frames.h"
#include "median_runs.h"

namespace marivane::bench {
namespace {

using testing::PaintedScreen;

std::vector<std::uint32_t> rgb_of(const CapturedFrame& frame) {
    std::vector<std::uint32_t> rgb(frame.width * frame.height);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const std::uint8_t* p = &frame.bytes[i * 4];  // B G R A
        rgb[i] = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
    return rgb;
}

std::unique_ptr<DesktopCapturer> gdi_capturer() {
    // The primary monitor, where the frames are shown.
    const auto monitors = gdi_monitors();
    DesktopRect primary = monitors.empty() ? DesktopRect{} : monitors.front().rect;
    for (const MonitorArea& m : monitors)
        if (m.primary) primary = m.rect;
    auto capturer = create_gdi_capturer(primary);
    if (!capturer.ok()) throw std::runtime_error("GDI capturer: " + std::string(kind_text(capturer.kind())));
    return std::move(capturer.value());
}

// The frame as GDI copies it off the screen, checked pixel for pixel against what was shown.
CapturedFrame captured(const CapturedFrame& shown) {
    auto capturer = gdi_capturer();
    const auto view = capturer->creation_frame();
    CapturedFrame frame{{view->data, view->data + view->length}, capturer->width(), capturer->height()};
    for (std::size_t i = 0; i < shown.width * shown.height; ++i)
        if (std::memcmp(&frame.bytes[i * 4], &shown.bytes[i * 4], 3) != 0)
            throw std::runtime_error("the screen does not show the benchmark's frame");
    return frame;
}

const char* setting_name(EncoderSettings s) { return s == EncoderSettings::LiveFrame ? "live" : "screenshot"; }

void register_benchmarks(PaintedScreen& screen, const std::vector<NamedFrame>& frames,
                         std::vector<CapturedFrame>& grabbed) {
    grabbed.reserve(frames.size());
    for (const auto& named : frames) {
        if (named.frame.width != static_cast<std::size_t>(screen.width()) ||
            named.frame.height != static_cast<std::size_t>(screen.height()))
            throw std::runtime_error("the primary monitor must be " + std::to_string(named.frame.width) + " x " +
                                     std::to_string(named.frame.height));
        screen.show(rgb_of(named.frame));
        grabbed.push_back(captured(named.frame));
        const CapturedFrame* frame = &grabbed.back();
        const NamedFrame* shown = &named;
        benchmark::RegisterBenchmark(("gdi/" + named.name).c_str(), [&screen, shown](benchmark::State& st) {
            screen.show(rgb_of(shown->frame));
            auto capturer = gdi_capturer();
            for (auto _ : st) {
                auto grab = capturer->grab_frame();
                if (grab.ok() || grab.kind() != CaptureErrorKind::WouldBlock) st.SkipWithError("the screen changed");
            }
        })->UseRealTime();
        for (auto settings : {EncoderSettings::LiveFrame, EncoderSettings::Screenshot})
            benchmark::RegisterBenchmark((std::string(setting_name(settings)) + "/" + named.name).c_str(),
                                         [frame, settings](benchmark::State& st) {
                                             PngWriter writer;
                                             for (auto _ : st) benchmark::DoNotOptimize(encode_frame(*frame, settings, writer));
                                         })
                ->UseRealTime();
    }
}

void print_table(const MedianCollector& r, const std::vector<NamedFrame>& frames) {
    std::printf("\n%-8s %10s %10s %8s %14s %8s\n", "frame", "GDI ms", "live ms", "GDI/live", "screenshot ms",
                "GDI/shot");
    for (const auto& f : frames) {
        const auto gdi = r.median_wall_ms.find("gdi/" + f.name);
        const auto live = r.median_wall_ms.find("live/" + f.name);
        const auto shot = r.median_wall_ms.find("screenshot/" + f.name);
        if (gdi == r.median_wall_ms.end() || live == r.median_wall_ms.end() || shot == r.median_wall_ms.end()) continue;
        std::printf("%-8s %10.2f %10.2f %7.2fx %14.2f %7.2fx\n", f.name.c_str(), gdi->second, live->second,
                    gdi->second / live->second, shot->second, gdi->second / shot->second);
    }
    std::printf("GDI = BitBlt of the primary monitor + comparison with the previous copy; live / screenshot = "
                "conversion + PNG of the same frame\n");
}

}  // namespace
}  // namespace marivane::bench

int main(int argc, char** argv) {
    using namespace marivane::bench;
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    initialize_median_runs(argc, argv);
    try {
        const auto frames = benchmark_frames();
        PaintedScreen screen;
        std::vector<marivane::CapturedFrame> grabbed;
        register_benchmarks(screen, frames, grabbed);
        MedianCollector reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        print_table(reporter, frames);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gdi_capture: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
