#pragma once
// A scripted platform: adapters with outputs, capturers whose grabs follow a script, and
// counters of everything alive so tests can see what was released.
#include <deque>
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
    FakeDisplay(FakeCounters& c, unsigned adapter, unsigned output, DesktopRect rect)
        : c_(c), adapter(adapter), output(output), rect_(rect) {
        ++c_.displays_alive;
    }
    ~FakeDisplay() override { --c_.displays_alive; }
    DesktopRect desktop_rect() const override { return rect_; }

    FakeCounters& c_;
    unsigned adapter;
    unsigned output;
    DesktopRect rect_;
};

// Output layout: per adapter, per output, whether the output can be queried as a duplication source.
using AdapterLayout = std::vector<std::vector<bool>>;

// What the capturers of one path deliver.
struct FakeScript {
    std::optional<std::vector<std::uint8_t>> creation_frame;  // frame loaded at creation
    std::deque<FakeGrab> grabs;                                // later grabs: WouldBlock
};

class FakeCapturePlatform final : public CapturePlatform {
public:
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
    FakeScript fallback;  // the primary monitor through the fallback path
    DesktopRect fallback_rect{0, 0, 4, 2};
    std::optional<CaptureErrorKind> fallback_failure;
    FakeCounters counters;
    std::vector<std::pair<unsigned, unsigned>> captured;       // (adapter, output) of each capturer

    KindOr<std::unique_ptr<DisplayFactory>> create_factory() override;
    CapturerOr create_capturer(std::unique_ptr<CaptureDisplay> display) override;
    KindOr<std::unique_ptr<DesktopCapturer>> create_fallback_capturer() override;
};

}  // namespace marivane::testing
