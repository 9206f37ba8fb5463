#pragma once
// A thread's capturers for one scope and the last frame they delivered.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "captured_frame.h"
#include "capture_path.h"
#include "capture_platform.h"

namespace marivane {

// What a capture shows: the primary monitor alone (the live view) or every monitor of the
// desktop at its place (screenshots).
enum class CaptureScope { PrimaryMonitor, WholeDesktop };

// A frame for the caller. `serial` names the frame's content: a held frame handed out again
// keeps its serial, so an encoding made from it can be reused.
struct ThreadFrame {
    std::shared_ptr<const CapturedFrame> frame;
    std::uint64_t serial = 0;
    bool fresh = false;  // false: nothing changed since this frame was first delivered
};
struct NoFrameYet {};
struct OpeningFailed {
    std::string message;
};
using TakeOutcome = std::variant<ThreadFrame, NoFrameYet, OpeningFailed>;

using CaptureLogWriter = std::function<void(std::string_view line)>;
void write_capture_line_to_stderr(std::string_view line);

// The last monitor layout any slot saw, so a change is logged once however many slots notice it.
class LayoutWatch {
public:
    // The line to log when `layout` differs from the one seen before (none the first time).
    std::optional<std::string> see(const std::vector<MonitorArea>& layout);

private:
    std::mutex mutex_;
    std::optional<std::vector<MonitorArea>> seen_;
};
LayoutWatch& process_layout_watch();

class CapturerSlot {
public:
    explicit CapturerSlot(CaptureScope scope = CaptureScope::PrimaryMonitor,
                          CaptureLogWriter log = write_capture_line_to_stderr,
                          LayoutWatch* watch = &process_layout_watch());
    explicit CapturerSlot(CaptureLogWriter log) : CapturerSlot(CaptureScope::PrimaryMonitor, std::move(log)) {}

    // Opens the scope's displays when the slot is empty: each one duplicated, or where it cannot
    // be, copied with the fallback path (one copy covering every such display). Then grabs every
    // capturer. No new frame while a frame is held hands out the held one; a grab failure drops
    // every capturer (logged once) and the next call opens the displays again, trying duplication
    // first. A monitor layout other than the one the capturers were opened with drops them too,
    // before anything is grabbed, so no picture of the old layout is handed out.
    TakeOutcome take(CapturePlatform& platform);

    bool holds_capturer() const { return !sources_.empty(); }
    // Closes the capturers and lets the held frame go; the next take opens them again.
    void release() {
        drop();
        last_.reset();
    }
    // The path of the current capturers (GDI when any display uses it), or of the last ones
    // while the slot is empty.
    CapturePath path() const { return path_; }

private:
    // One capturer and where its frames sit on the desktop.
    struct Source {
        std::unique_ptr<DesktopCapturer> capturer;
        DesktopRect place;
        std::shared_ptr<const CapturedFrame> last;
        // The frame before `last`, refilled next when nobody holds it any more: a caller that
        // keeps each frame until the next one (the live view's picture) costs no new buffer.
        std::shared_ptr<const CapturedFrame> spare;
    };
    // One display's part of the picture and the source that delivers it.
    struct Area {
        DesktopRect rect;
        std::size_t source = 0;
    };

    std::string open(CapturePlatform& platform);
    void drop();
    std::shared_ptr<const CapturedFrame> copy_of(Source& source, FrameView view);
    std::shared_ptr<const CapturedFrame> picture() const;

    CaptureScope scope_;
    CaptureLogWriter log_;
    LayoutWatch* watch_;
    std::vector<Source> sources_;
    std::vector<Area> areas_;
    DesktopRect bounds_{};
    std::optional<std::vector<MonitorArea>> opened_layout_;
    std::shared_ptr<const CapturedFrame> last_;
    std::uint64_t last_serial_ = 0;
    CapturePath path_ = CapturePath::Duplication;  // the expected path: only a change is logged
};

// The calling thread's slot for `scope`, created on first use and disposed of with the thread.
TakeOutcome take_thread_frame(CapturePlatform& platform, CaptureScope scope = CaptureScope::PrimaryMonitor);
// Releases the calling thread's slot for `scope` (CapturerSlot::release).
void release_thread_frames(CaptureScope scope);

}  // namespace marivane
