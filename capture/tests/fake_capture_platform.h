#pragma once
// A scripted platform: adapters with outputs, capturers whose grabs follow a script, and
// counters of everything alive so tests can see what was released.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../capture_platform.h"

namespace marivane::testing {

struct FakeCounters {
    int displays_alive = 0;
    int adapters_alive = 0;
    int capturers_alive = 0;
    int capturers_created = 0;
    int fallbacks_created = 0;
    std::vector<unsigned> adapters_asked;
};

// One scripted grab: pixels, or a failure kind (WouldBlock for "nothing new").
struct FakeGrab {
    std::optional<std::vector<std::uint8_t>> pixels;
    CaptureErrorKind kind = CaptureErrorKind::WouldBlock;
    static FakeGrab frame(std::vector<std::uint8_t> p) { return {std::move(p), CaptureErrorKind::WouldBlock}; }
    static FakeGrab failure(CaptureErrorKind k) { return {std::nullopt, k}; }
};

class FakeDisplay final : public CaptureDisplay {
public:
    FakeDisplay(FakeCounters& c, unsigned adapter, unsigned output, DesktopRect rect, bool primary)
        : c_(c), adapter(adapter), output(output), rect_(rect), primary_(primary) {
        ++c_.displays_alive;
    }
    ~FakeDisplay() override { --c_.displays_alive; }
    DesktopRect desktop_rect() const override { return rect_; }
    bool primary() const override { return primary_; }

    FakeCounters& c_;
    unsigned adapter;
    unsigned output;
    DesktopRect rect_;
    bool primary_;
};

// Output layout: per adapter, per output, whether the output can be queried as a duplication source.
using AdapterLayout = std::vector<std::vector<bool>>;

// What the capturers of one path deliver.
struct FakeScript {
    std::optional<std::vector<std::uint8_t>> creation_frame;  // frame loaded at creation
    std::deque<FakeGrab> grabs;                                // later grabs: WouldBlock
};

// An output with a place of its own on the desktop and its own capturers' script.
struct FakeOutput {
    DesktopRect rect;
    bool primary = false;
    FakeScript script;
    std::uint32_t duplication_result = 0;  // DuplicateOutput's result code at every creation
};

class FakeCapturePlatform final : public CapturePlatform {
public:
    // (adapter, output) → its own place and script; outputs not listed use `rect` and `duplication`.
    std::map<std::pair<unsigned, unsigned>, FakeOutput> outputs;
    // What monitors() answers; none: it fails (no layout check).
    std::optional<std::vector<MonitorArea>> monitor_list;
    AdapterLayout layout{{true}};
    DesktopRect rect{0, 0, 4, 2};
    std::optional<CaptureErrorKind> factory_failure;
    std::optional<CaptureErrorKind> creation_failure;
    // DuplicateOutput's result code at each creation, in order (0 = success; none left: success),
    // reported the way the Windows platform reports it.
    std::deque<std::uint32_t> duplication_results;
    FakeScript duplication;
    std::optional<std::vector<std::uint8_t>>& creation_frame = duplication.creation_frame;
    std::deque<FakeGrab>& grabs = duplication.grabs;
    FakeScript fallback;  // the fallback path's copies, of the area asked for
    std::vector<DesktopRect> fallback_areas;  // the area of each fallback capturer asked for
    std::optional<CaptureErrorKind> fallback_failure;
    FakeCounters counters;
    std::vector<std::pair<unsigned, unsigned>> captured;       // (adapter, output) of each capturer

    KindOr<std::unique_ptr<DisplayFactory>> create_factory() override;
    CapturerOr create_capturer(std::unique_ptr<CaptureDisplay> display) override;
    KindOr<std::unique_ptr<DesktopCapturer>> create_fallback_capturer(DesktopRect area) override;
    KindOr<std::vector<MonitorArea>> monitors() override;
};

}  // namespace marivane::testing
