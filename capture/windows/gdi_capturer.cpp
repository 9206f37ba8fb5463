// One rectangle of the virtual desktop (the primary monitor for the live view; for screenshots,
// the part of the desktop that the displays without duplication cover, in one copy, negative
// origins included), copied with BitBlt + CAPTUREBLT (layered windows included) from the screen
// DC into a top-down 32-bit DIB section: rows of exactly width * 4 bytes, B G R x — the layout a duplication maps, so the
// same conversion and encoding give the same file for the same pixels. GDI cannot say whether
// anything changed, so two sections take turns and a copy equal to the previous one counts as
// "nothing new", which keeps the unchanged-screen answer of the duplication path.
#include "gdi_capturer.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>

#include "physical_pixels.h"

namespace marivane {
namespace {

// One DIB section and its pixels.
struct Section {
    HBITMAP bitmap = nullptr;
    std::uint8_t* bits = nullptr;
};

class GdiCapturer final : public DesktopCapturer {
public:
    static KindOr<std::unique_ptr<DesktopCapturer>> create(const DesktopRect& area) {
        PhysicalPixelsScope physical;
        auto capturer = std::unique_ptr<GdiCapturer>(new GdiCapturer(area));
        if (!capturer->memory_dc_) return CaptureErrorKind::Other;
        // The second section only once the screen could be read: where it cannot (the secure
        // desktop), each attempt allocates one screen-sized section, not two.
        if (!capturer->make_section(capturer->sections_[0])) return CaptureErrorKind::Other;
        if (!capturer->copy_screen_into(capturer->sections_[0])) return CaptureErrorKind::PermissionDenied;
        if (!capturer->make_section(capturer->sections_[1])) return CaptureErrorKind::Other;
        capturer->creation_frame_ = true;
        return std::unique_ptr<DesktopCapturer>(std::move(capturer));
    }

    ~GdiCapturer() override {
        for (Section& section : sections_)
            if (section.bitmap) DeleteObject(section.bitmap);
        if (memory_dc_) DeleteDC(memory_dc_);
    }

    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }

    std::optional<FrameView> creation_frame() override {
        if (!creation_frame_) return std::nullopt;
        return view();
    }

    KindOr<FrameView> grab_frame() override {
        creation_frame_ = false;
        PhysicalPixelsScope physical;
        // A new monitor layout is noticed by the caller before it grabs (see gdi_monitors()).
        Section& back = sections_[1 - front_];
        if (!copy_screen_into(back)) return CaptureErrorKind::ConnectionReset;
        if (std::memcmp(back.bits, sections_[front_].bits, length()) == 0) return CaptureErrorKind::WouldBlock;
        front_ = 1 - front_;
        return view();
    }

private:
    explicit GdiCapturer(const DesktopRect& rect)
        : rect_(rect),
          width_(static_cast<std::size_t>(std::int64_t{rect.right} - rect.left)),
          height_(static_cast<std::size_t>(std::int64_t{rect.bottom} - rect.top)),
          memory_dc_(CreateCompatibleDC(nullptr)) {}

    std::size_t length() const { return width_ * 4 * height_; }
    FrameView view() const { return {sections_[front_].bits, length()}; }

    bool make_section(Section& section) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(width_);
        info.bmiHeader.biHeight = -static_cast<LONG>(height_);  // negative: top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        section.bitmap = CreateDIBSection(memory_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        section.bits = static_cast<std::uint8_t*>(bits);
        return section.bitmap && section.bits;
    }

    bool copy_screen_into(Section& section) {
        HDC screen = GetDC(nullptr);
        if (!screen) return false;
        HGDIOBJ previous = SelectObject(memory_dc_, section.bitmap);
        const BOOL copied = BitBlt(memory_dc_, 0, 0, static_cast<int>(width_), static_cast<int>(height_), screen,
                                   rect_.left, rect_.top, SRCCOPY | CAPTUREBLT);
        SelectObject(memory_dc_, previous);
        ReleaseDC(nullptr, screen);
        GdiFlush();  // the pixels are read directly from the section next
        return copied != FALSE;
    }

    DesktopRect rect_;
    std::size_t width_;
    std::size_t height_;
    HDC memory_dc_;
    Section sections_[2];
    int front_ = 0;  // the section holding the frame handed out last
    bool creation_frame_ = false;
};

}  // namespace

KindOr<std::unique_ptr<DesktopCapturer>> create_gdi_capturer(const DesktopRect& area) {
    return GdiCapturer::create(area);
}

std::vector<MonitorArea> gdi_monitors() {
    PhysicalPixelsScope physical;
    std::vector<MonitorArea> monitors;
    auto visit = [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return TRUE;
        const RECT& r = info.rcMonitor;
        reinterpret_cast<std::vector<MonitorArea>*>(list)->push_back(
            {DesktopRect{r.left, r.top, r.right, r.bottom}, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
        return TRUE;
    };
    EnumDisplayMonitors(nullptr, nullptr, visit, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

}  // namespace marivane
