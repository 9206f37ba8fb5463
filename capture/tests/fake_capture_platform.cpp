/*
 * Plays the display and capture platform from scripts held in FakeCapturePlatform. The factory
 * hands out adapters, an adapter hands out displays, and create_capturer trades a display for a
 * capturer that replays scripted grabs; a null adapter or output means nothing is at that index.
 * These objects keep references into the platform, whose counters and scripts they change, so the
 * platform must outlive them.
 */
#include "fake_capture_platform.h"

#include "../capture_path.h"

namespace marivane::testing {
namespace {

class FakeAdapter final : public DisplayAdapter {
public:
    FakeAdapter(FakeCapturePlatform& p, unsigned index) : p_(p), index_(index) { ++p_.counters.adapters_alive; }
    ~FakeAdapter() override { --p_.counters.adapters_alive; }
    std::unique_ptr<CaptureDisplay> output(unsigned index) override {
        const auto& outputs = p_.layout[index_];
        // An index past the layout and one marked false both give null, and this comes before the
        // lookup in outputs, so an entry there is reachable only if the layout also lists it as
        // true.
        if (index >= outputs.size() || !outputs[index]) return nullptr;
        if (auto own = p_.outputs.find({index_, index}); own != p_.outputs.end())
            return std::make_unique<FakeDisplay>(p_.counters, index_, index, own->second.rect, own->second.primary);
        return std::make_unique<FakeDisplay>(p_.counters, index_, index, p_.rect, false);
    }

private:
    FakeCapturePlatform& p_;
    unsigned index_;
};

class FakeFactory final : public DisplayFactory {
public:
    explicit FakeFactory(FakeCapturePlatform& p) : p_(p) {}
    std::unique_ptr<DisplayAdapter> adapter(unsigned index) override {
        // Recorded before the range check, so a walk over one adapter that stops at null leaves 0,
        // 1.
        p_.counters.adapters_asked.push_back(index);
        if (index >= p_.layout.size()) return nullptr;
        return std::make_unique<FakeAdapter>(p_, index);
    }

private:
    FakeCapturePlatform& p_;
};

class FakeCapturer final : public DesktopCapturer {
public:
    FakeCapturer(FakeCapturePlatform& p, FakeScript& script, DesktopRect rect) : p_(p), script_(script), rect_(rect) {
        ++p_.counters.capturers_alive;
        ++p_.counters.capturers_created;
        if (script_.creation_frame) {
            held_ = *script_.creation_frame;
            creation_ = true;
        }
    }
    ~FakeCapturer() override { --p_.counters.capturers_alive; }
    std::size_t width() const override { return static_cast<std::size_t>(rect_.right - rect_.left); }
    std::size_t height() const override { return static_cast<std::size_t>(rect_.bottom - rect_.top); }
    std::optional<FrameView> creation_frame() override {
        if (!creation_) return std::nullopt;
        return FrameView{held_.data(), held_.size()};
    }
    KindOr<FrameView> grab_frame() override {
        creation_ = false;
        held_.assign(held_.size(), 0xEE);  // a given-back frame must not be read again
        if (script_.grabs.empty()) return CaptureErrorKind::WouldBlock;
        FakeGrab next = std::move(script_.grabs.front());
        script_.grabs.pop_front();
        if (!next.pixels) return next.kind;
        held_ = std::move(*next.pixels);
        return FrameView{held_.data(), held_.size()};
    }

private:
    FakeCapturePlatform& p_;
    // A reference: grabs taken by one capturer are gone for the next one on the same script, while
    // creation_frame is copied and so serves each new capturer again.
    FakeScript& script_;
    DesktopRect rect_;
    std::vector<std::uint8_t> held_;
    bool creation_ = false;
};

}  // namespace

KindOr<std::unique_ptr<DisplayFactory>> FakeCapturePlatform::create_factory() {
    if (factory_failure) return *factory_failure;
    return std::unique_ptr<DisplayFactory>(std::make_unique<FakeFactory>(*this));
}

CapturerOr FakeCapturePlatform::create_capturer(std::unique_ptr<CaptureDisplay> display) {
    auto* fake = static_cast<FakeDisplay*>(display.get());
    // Recorded before the failure checks, so refused attempts count too.
    captured.emplace_back(fake->adapter, fake->output);
    // Rect and indices are read before the reset below, which destroys the display that fake
    // points to.
    const DesktopRect rect = fake->desktop_rect();
    const auto own = outputs.find({fake->adapter, fake->output});
    display.reset();
    if (creation_failure) return *creation_failure;
    if (own != outputs.end()) {
        // An output with its own entry repeats its one result at each creation and leaves the
        // duplication_results queue untouched.
        if (own->second.duplication_result != 0) return duplication_setup_failure(own->second.duplication_result);
        return std::unique_ptr<DesktopCapturer>(std::make_unique<FakeCapturer>(*this, own->second.script, rect));
    }
    if (!duplication_results.empty()) {
        const std::uint32_t result = duplication_results.front();
        duplication_results.pop_front();
        if (result != 0) return duplication_setup_failure(result);
    }
    return std::unique_ptr<DesktopCapturer>(std::make_unique<FakeCapturer>(*this, duplication, rect));
}

KindOr<std::unique_ptr<DesktopCapturer>> FakeCapturePlatform::create_fallback_capturer(DesktopRect area) {
    // The area is kept even if the fallback then fails; fallbacks_created counts successes only.
    fallback_areas.push_back(area);
    if (fallback_failure) return *fallback_failure;
    ++counters.fallbacks_created;
    return std::unique_ptr<DesktopCapturer>(std::make_unique<FakeCapturer>(*this, fallback, area));
}

KindOr<std::vector<MonitorArea>> FakeCapturePlatform::monitors() {
    if (!monitor_list) return CaptureErrorKind::Other;
    return *monitor_list;
}

}  // namespace marivane::testing
