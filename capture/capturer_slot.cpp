#include "capturer_slot.h"

#include <atomic>
#include <cstdio>

#include "capture_texts.h"
#include "display_enumeration.h"

namespace marivane {
namespace {

std::uint64_t next_frame_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

}  // namespace

void write_capture_line_to_stderr(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

CapturerSlot::CapturerSlot(CaptureLogWriter log) : log_(std::move(log)) {}

std::string CapturerSlot::open(CapturePlatform& platform) {
    auto displays = enumerate_displays(platform);
    if (!displays.ok()) return std::string(kFailedToGetDisplaysPrefix) + std::string(kind_text(displays.kind()));
    auto& list = displays.value();
    if (list.empty()) return std::string(kNoDisplaysFoundText);
    auto first = std::move(list.front());
    list.clear();  // the others are released now
    auto capturer = platform.create_capturer(std::move(first));
    if (capturer.ok()) {
        use(std::move(capturer.value()), CapturePath::Duplication, CaptureErrorKind::Other);
        return {};
    }
    const SetupFailure failure = capturer.failure();
    const std::string message = std::string(kFailedToCreateCapturerPrefix) + std::string(kind_text(failure.kind));
    if (!failure.duplication_unavailable) return message;
    auto fallback = platform.create_fallback_capturer();
    // The duplication's refusal is the cause worth reporting; the fallback only stood in for it.
    if (!fallback.ok()) return message;
    use(std::move(fallback.value()), CapturePath::Gdi, failure.kind);
    return {};
}

void CapturerSlot::use(std::unique_ptr<DesktopCapturer> capturer, CapturePath path, CaptureErrorKind cause) {
    capturer_ = std::move(capturer);
    if (path != path_) log_(capture_path_line(path, cause));
    path_ = path;
    // Like the first grab of a duplication, a new capturer's creation-time frame is the screen now.
    if (auto view = capturer_->creation_frame()) keep(*view);
}

void CapturerSlot::keep(FrameView view) {
    // The held frame's buffer is refilled when no caller holds it any more: a fresh 8 MB
    // allocation per frame costs its page faults every time.
    std::shared_ptr<CapturedFrame> frame = last_.use_count() == 1 ? std::const_pointer_cast<CapturedFrame>(last_)
                                                                  : std::make_shared<CapturedFrame>();
    last_.reset();
    frame->bytes.assign(view.data, view.data + view.length);
    frame->width = capturer_->width();
    frame->height = capturer_->height();
    last_ = std::move(frame);
    last_serial_ = next_frame_serial();
}

TakeOutcome CapturerSlot::take(CapturePlatform& platform) {
    bool opened = false;
    if (!capturer_) {
        last_.reset();
        if (auto message = open(platform); !message.empty()) return OpeningFailed{std::move(message)};
        opened = true;
    }
    auto grabbed = capturer_->grab_frame();
    if (grabbed.ok()) {
        keep(grabbed.value());
        return ThreadFrame{last_, last_serial_, true};
    }
    if (grabbed.kind() == CaptureErrorKind::WouldBlock) {
        if (last_) return ThreadFrame{last_, last_serial_, opened};
        return NoFrameYet{};
    }
    log_(std::string(kCapturerInvalidLine) + std::string(kind_text(grabbed.kind())));
    capturer_.reset();
    last_.reset();
    return NoFrameYet{};
}

TakeOutcome take_thread_frame(CapturePlatform& platform) {
    thread_local CapturerSlot slot;
    return slot.take(platform);
}

}  // namespace marivane
