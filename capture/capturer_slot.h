#pragma once
// A thread's capturer and the last frame it delivered.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "captured_frame.h"
#include "capture_path.h"
#include "capture_platform.h"

namespace marivane {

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

class CapturerSlot {
public:
    explicit CapturerSlot(CaptureLogWriter log = write_capture_line_to_stderr);

    // Opens the first display when the slot is empty (duplicating it, or with the fallback
    // path where it cannot be duplicated), then grabs. No new frame while a frame is held hands
    // out the held one; a grab failure drops the capturer (logged once) and the next call opens
    // the display again, trying duplication first.
    TakeOutcome take(CapturePlatform& platform);

    bool holds_capturer() const { return capturer_ != nullptr; }
    // The path of the current capturer, or of the last one while the slot is empty.
    CapturePath path() const { return path_; }

private:
    std::string open(CapturePlatform& platform);
    void use(std::unique_ptr<DesktopCapturer> capturer, CapturePath path, CaptureErrorKind cause);
    void keep(FrameView view);

    CaptureLogWriter log_;
    std::unique_ptr<DesktopCapturer> capturer_;
    std::shared_ptr<const CapturedFrame> last_;
    std::uint64_t last_serial_ = 0;
    CapturePath path_ = CapturePath::Duplication;  // the expected path: only a change is logged
};

// The calling thread's slot, created on first use and disposed of with the thread.
TakeOutcome take_thread_frame(CapturePlatform& platform);

}  // namespace marivane
