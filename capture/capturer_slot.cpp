#include "capturer_slot.h"

#include <atomic>
#include <cstdio>

#include "capture_texts.h"
#include "desktop_layout.h"
#include "display_enumeration.h"

namespace marivane {
namespace {

std::uint64_t next_frame_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

std::int64_t width_of(const DesktopRect& r) { return std::int64_t{r.right} - r.left; }
std::int64_t height_of(const DesktopRect& r) { return std::int64_t{r.bottom} - r.top; }

}  // namespace

void write_capture_line_to_stderr(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

std::optional<std::string> LayoutWatch::see(const std::vector<MonitorArea>& layout) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (seen_ && *seen_ == layout) return std::nullopt;
    const bool changed = seen_.has_value();
    seen_ = layout;
    if (!changed) return std::nullopt;
    return layout_changed_line(layout);
}

LayoutWatch& process_layout_watch() {
    static LayoutWatch watch;
    return watch;
}

CapturerSlot::CapturerSlot(CaptureScope scope, CaptureLogWriter log, LayoutWatch* watch)
    : scope_(scope), log_(std::move(log)), watch_(watch) {}

void CapturerSlot::drop() {
    sources_.clear();
    areas_.clear();
    last_.reset();
    opened_layout_.reset();
}

std::string CapturerSlot::open(CapturePlatform& platform) {
    auto displays = enumerate_displays(platform);
    if (!displays.ok()) return std::string(kFailedToGetDisplaysPrefix) + std::string(kind_text(displays.kind()));
    auto& list = displays.value();

    if (scope_ == CaptureScope::PrimaryMonitor && !list.empty()) {
        // The primary among the displays with content; the others are released now.
        std::erase_if(list, [](const auto& d) { return !usable_rect(d->desktop_rect()); });
        if (!list.empty()) {
            auto chosen = std::move(list[primary_index(list, [](const auto& d) { return d->primary(); })]);
            list.clear();
            list.push_back(std::move(chosen));
        }
    }
    std::vector<DesktopRect> rects;
    for (const auto& d : list) rects.push_back(d->desktop_rect());
    auto bounds = desktop_bounds(rects);
    if (!bounds.ok()) return bounds.error();
    if (!bounds.value()) return std::string(kNoDisplaysFoundText);
    bounds_ = *bounds.value();

    std::vector<DesktopRect> fallback_rects;
    CaptureErrorKind cause = CaptureErrorKind::Other;
    for (auto& display : list) {
        const DesktopRect rect = display->desktop_rect();
        if (!usable_rect(rect)) continue;  // released with the list
        auto capturer = platform.create_capturer(std::move(display));
        if (capturer.ok()) {
            sources_.push_back({std::move(capturer.value()), rect, nullptr, nullptr});
            areas_.push_back({rect, sources_.size() - 1});
            continue;
        }
        const SetupFailure failure = capturer.failure();
        if (!failure.duplication_unavailable) {
            drop();
            return std::string(kFailedToCreateCapturerPrefix) + std::string(kind_text(failure.kind));
        }
        if (fallback_rects.empty()) cause = failure.kind;
        fallback_rects.push_back(rect);
    }
    list.clear();
    if (!fallback_rects.empty()) {
        // One copy covers every display that cannot be duplicated; it lies inside the checked bounds.
        const DesktopRect place = *desktop_bounds(fallback_rects).value();
        auto fallback = platform.create_fallback_capturer(place);
        if (!fallback.ok()) {
            // The duplication's refusal is the cause worth reporting; the fallback only stood in for it.
            drop();
            return std::string(kFailedToCreateCapturerPrefix) + std::string(kind_text(cause));
        }
        sources_.push_back({std::move(fallback.value()), place, nullptr, nullptr});
        for (const DesktopRect& rect : fallback_rects) areas_.push_back({rect, sources_.size() - 1});
    }
    const CapturePath path = fallback_rects.empty() ? CapturePath::Duplication : CapturePath::Gdi;
    if (path != path_) log_(capture_path_line(path, cause));
    path_ = path;
    // Like the first grab of a duplication, a new capturer's creation-time frame is the screen now.
    for (Source& source : sources_)
        if (auto view = source.capturer->creation_frame()) source.last = copy_of(source, *view);
    return {};
}

std::shared_ptr<const CapturedFrame> CapturerSlot::copy_of(Source& source, FrameView view) {
    // The source's previous buffer is refilled when no caller holds it any more (the slot's own
    // picture may be that very frame, and is replaced after a fresh grab anyway): a fresh 8 MB
    // allocation per frame costs its page faults every time.
    if (last_ == source.last) last_.reset();
    std::shared_ptr<CapturedFrame> frame;
    if (source.last.use_count() == 1) {
        frame = std::const_pointer_cast<CapturedFrame>(source.last);
        source.last.reset();
    } else {
        if (source.spare.use_count() == 1) frame = std::const_pointer_cast<CapturedFrame>(source.spare);
        if (!frame) frame = std::make_shared<CapturedFrame>();
        // The held frame waits as the next spare.
        source.spare = std::move(source.last);
    }
    frame->bytes.assign(view.data, view.data + view.length);
    frame->width = source.capturer->width();
    frame->height = source.capturer->height();
    return frame;
}

std::shared_ptr<const CapturedFrame> CapturerSlot::picture() const {
    // One source that is the whole picture: its frame as it is, no copy.
    if (sources_.size() == 1 && areas_.size() == 1) {
        const Source& only = sources_.front();
        if (scope_ == CaptureScope::PrimaryMonitor ||
            (only.place == bounds_ && areas_.front().rect == bounds_ &&
             only.last->width == static_cast<std::size_t>(width_of(bounds_)) &&
             only.last->height == static_cast<std::size_t>(height_of(bounds_))))
            return only.last;
    }
    std::vector<DesktopPiece> pieces;
    pieces.reserve(areas_.size());
    for (const Area& area : areas_) {
        const Source& source = sources_[area.source];
        pieces.push_back({area.rect, source.last.get(), source.place.left, source.place.top});
    }
    return std::make_shared<CapturedFrame>(compose_desktop(bounds_, pieces));
}

TakeOutcome CapturerSlot::take(CapturePlatform& platform) {
    // The layout is checked before anything is grabbed: after a change no source of the old
    // layout is read again.
    std::optional<std::vector<MonitorArea>> layout;
    if (auto now = platform.monitors(); now.ok()) {
        layout = std::move(now.value());
        if (watch_) {
            if (auto line = watch_->see(*layout)) log_(*line);
        }
        if (!sources_.empty() && opened_layout_ != layout) drop();
    }
    bool opened = false;
    if (sources_.empty()) {
        last_.reset();
        if (auto message = open(platform); !message.empty()) return OpeningFailed{std::move(message)};
        opened_layout_ = std::move(layout);
        opened = true;
    }
    bool fresh = false;
    bool complete = true;
    for (Source& source : sources_) {
        auto grabbed = source.capturer->grab_frame();
        if (grabbed.ok()) {
            source.last = copy_of(source, grabbed.value());
            fresh = true;
            continue;
        }
        if (grabbed.kind() == CaptureErrorKind::WouldBlock) {
            complete = complete && source.last != nullptr;
            continue;
        }
        log_(std::string(kCapturerInvalidLine) + std::string(kind_text(grabbed.kind())));
        drop();
        return NoFrameYet{};
    }
    if (!complete) return NoFrameYet{};
    if (fresh || !last_) {
        last_ = picture();
        last_serial_ = next_frame_serial();
        return ThreadFrame{last_, last_serial_, true};
    }
    return ThreadFrame{last_, last_serial_, opened};
}

namespace {

CapturerSlot& thread_slot(CaptureScope scope) {
    thread_local CapturerSlot primary(CaptureScope::PrimaryMonitor);
    thread_local CapturerSlot desktop(CaptureScope::WholeDesktop);
    return scope == CaptureScope::WholeDesktop ? desktop : primary;
}

}  // namespace

TakeOutcome take_thread_frame(CapturePlatform& platform, CaptureScope scope) {
    return thread_slot(scope).take(platform);
}

void release_thread_frames(CaptureScope scope) { thread_slot(scope).release(); }

}  // namespace marivane
