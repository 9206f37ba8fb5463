#pragma once
// The platform operations the capturer is built on (DXGI Desktop Duplication, with GDI where
// duplication is unavailable, on Windows; XShm + XDamage on X11). The rules above them —
// display order, the choice of path, the thread slot, the attempt loop — are portable and run
// against fakes in tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "capture_error_kind.h"

namespace marivane {

// The output's rectangle on the virtual desktop, in physical pixels. Reported by the system and
// taken as untrusted: it may be empty, inverted, huge or overlap another.
struct DesktopRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

// One monitor of the desktop's layout as the system reports it now.
struct MonitorArea {
    DesktopRect rect;
    bool primary = false;
    friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

// One usable output and its adapter. Destroying it releases both.
class CaptureDisplay {
public:
    virtual ~CaptureDisplay() = default;
    virtual DesktopRect desktop_rect() const = 0;
    // Whether it shows the primary monitor (the one the live view captures).
    virtual bool primary() const = 0;
};

// An adapter while the enumeration holds it; destroying it releases it.
class DisplayAdapter {
public:
    virtual ~DisplayAdapter() = default;
    // The output at `index`, or null when there is none or it cannot be used for duplication.
    virtual std::unique_ptr<CaptureDisplay> output(unsigned index) = 0;
};

// The enumeration's factory; destroying it releases it.
class DisplayFactory {
public:
    virtual ~DisplayFactory() = default;
    // The adapter at `index`, or null when there is none (or it cannot be read).
    virtual std::unique_ptr<DisplayAdapter> adapter(unsigned index) = 0;
};

// Pixels of the frame a capturer holds: rows of pitch bytes, B G R A. Valid until the next grab.
struct FrameView {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

// A live duplication of one display. Destroying it gives back the held frame and releases
// everything it owns.
class DesktopCapturer {
public:
    virtual ~DesktopCapturer() = default;
    // The display's size at creation, never updated.
    virtual std::size_t width() const = 0;
    virtual std::size_t height() const = 0;
    // The frame loaded while creating the capturer, if that load succeeded and no grab has run since.
    virtual std::optional<FrameView> creation_frame() = 0;
    // Gives back the held frame and takes the next one: a view, WouldBlock when nothing new
    // was presented since the previous grab, or another kind on failure.
    virtual KindOr<FrameView> grab_frame() = 0;
};

// Why no capturer could be set up. `duplication_unavailable`: the display cannot be duplicated
// here and now (see capture_path.h), so the fallback path is worth trying.
struct SetupFailure {
    CaptureErrorKind kind = CaptureErrorKind::Other;
    bool duplication_unavailable = false;
};

// A new capturer, or why none could be set up.
class CapturerOr {
public:
    CapturerOr(std::unique_ptr<DesktopCapturer> capturer) : capturer_(std::move(capturer)) {}
    CapturerOr(SetupFailure failure) : failure_(failure) {}
    CapturerOr(CaptureErrorKind kind) : failure_{kind, false} {}

    bool ok() const { return capturer_ != nullptr; }
    std::unique_ptr<DesktopCapturer>& value() { return capturer_; }
    const SetupFailure& failure() const { return failure_; }

private:
    std::unique_ptr<DesktopCapturer> capturer_;
    SetupFailure failure_;
};

class CapturePlatform {
public:
    virtual ~CapturePlatform() = default;
    virtual KindOr<std::unique_ptr<DisplayFactory>> create_factory() = 0;
    // Consumes the display: its references are released whether creation succeeds or not.
    virtual CapturerOr create_capturer(std::unique_ptr<CaptureDisplay> display) = 0;
    // The fallback path's capturer of `area` of the virtual desktop (one GDI copy on Windows),
    // used for the displays that cannot be duplicated. Platforms without one answer ConnectionRefused.
    virtual KindOr<std::unique_ptr<DesktopCapturer>> create_fallback_capturer(DesktopRect area) = 0;
    // The monitor layout as it stands, cheap enough to ask before every capture: a difference
    // from the layout a capturer was opened with means the displays must be opened again.
    virtual KindOr<std::vector<MonitorArea>> monitors() = 0;
};

// This build's platform (DXGI or X11). Capturers it creates belong to the calling thread.
CapturePlatform& system_capture_platform();

// Hands the process's freed heap memory back to the system, after a view let go of its frames
// (several megabytes each, which the C library may otherwise keep for later allocations).
void return_freed_memory();

}  // namespace marivane
