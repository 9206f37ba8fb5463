// The monitors of the default X screen, as RandR 1.5 lists them (XRRGetMonitors: the CRTC list
// can show one output where the screen is split into several monitors), each read from the root
// window through MIT-SHM (plain GetImage where shared memory is not available), with XDamage
// telling whether anything was drawn since the previous grab. Without a monitor list the whole
// root window is the one monitor.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <malloc.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../capture_platform.h"
#include "x11_error_trap.h"

namespace marivane {
namespace {

using DisplayRef = std::shared_ptr<Display>;

void close_display(Display* display) {
    if (display) XCloseDisplay(display);
}

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImageRef = std::unique_ptr<XImage, ImageDeleter>;

// Little-endian 32-bit pixels with red in bits 16-23 and blue in 0-7 are B G R x in memory.
bool is_bgrx(const XImage& image) {
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xFF0000 &&
           image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
}

// A shared-memory segment attached to the server and to this process.
class ShmSegment {
public:
    ShmSegment(Display* display, XImage* image, std::size_t bytes) : display_(display) {
        info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        void* address = shmat(info_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(info_.shmid, IPC_RMID, nullptr);
            info_.shmid = -1;
            return;
        }
        info_.shmaddr = image->data = static_cast<char*>(address);
        info_.readOnly = False;
        X11ErrorTrap trap(display_);
        XShmAttach(display_, &info_);
        server_attached_ = trap.sync_ok();
        // Marked for removal now; it goes away once both sides have detached.
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ~ShmSegment() {
        if (server_attached_) {
            X11ErrorTrap trap(display_);
            XShmDetach(display_, &info_);
        }
        if (info_.shmaddr) shmdt(info_.shmaddr);
    }
    bool attached() const { return server_attached_; }
    XShmSegmentInfo* info() { return &info_; }

private:
    Display* display_;
    XShmSegmentInfo info_{};
    bool server_attached_ = false;
};

// The monitors of `screen`, each clipped to the root window (a monitor reaching past the root has
// no pixels there), in the server's order (the primary first). The whole root without RandR 1.5
// or without a monitor list.
std::vector<MonitorArea> screen_monitors(Display* display, int screen) {
    const Window root = RootWindow(display, screen);
    // Asked of the server: a long-lived connection that reads no events keeps the size it opened with.
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, root, &root_return, &x, &y, &width, &height, &border, &depth)) {
        width = static_cast<unsigned>(DisplayWidth(display, screen));
        height = static_cast<unsigned>(DisplayHeight(display, screen));
    }
    const DesktopRect whole{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    std::vector<MonitorArea> monitors;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; info && i < count; ++i) {
            const std::int64_t left = std::max<std::int64_t>(info[i].x, whole.left);
            const std::int64_t top = std::max<std::int64_t>(info[i].y, whole.top);
            const std::int64_t right = std::min<std::int64_t>(std::int64_t{info[i].x} + info[i].width, whole.right);
            const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{info[i].y} + info[i].height, whole.bottom);
            if (right <= left || bottom <= top) continue;
            monitors.push_back({DesktopRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                                            static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)},
                                info[i].primary != 0});
        }
        if (info) XRRFreeMonitors(info);
    }
    if (monitors.empty()) monitors.push_back({whole, true});
    return monitors;
}

class X11Display final : public CaptureDisplay {
public:
    X11Display(DisplayRef display, int screen, MonitorArea area)
        : display_(std::move(display)), screen_(screen), area_(area) {}
    DesktopRect desktop_rect() const override { return area_.rect; }
    bool primary() const override { return area_.primary; }
    const DisplayRef& connection() const { return display_; }
    int screen() const { return screen_; }

private:
    DisplayRef display_;
    int screen_;
    MonitorArea area_;
};

// The default screen is the desktop (other X screens have coordinates of their own); its
// outputs are its monitors.
class X11Screen final : public DisplayAdapter {
public:
    X11Screen(DisplayRef display, int screen)
        : display_(std::move(display)), screen_(screen), monitors_(screen_monitors(display_.get(), screen_)) {}
    std::unique_ptr<CaptureDisplay> output(unsigned index) override {
        if (index >= monitors_.size()) return nullptr;
        return std::make_unique<X11Display>(display_, screen_, monitors_[index]);
    }

private:
    DisplayRef display_;
    int screen_;
    std::vector<MonitorArea> monitors_;
};

class X11Connection final : public DisplayFactory {
public:
    explicit X11Connection(DisplayRef display) : display_(std::move(display)) {}
    std::unique_ptr<DisplayAdapter> adapter(unsigned index) override {
        if (index != 0) return nullptr;
        return std::make_unique<X11Screen>(display_, DefaultScreen(display_.get()));
    }

private:
    DisplayRef display_;
};

class X11Capturer final : public DesktopCapturer {
public:
    static CapturerOr create(const X11Display& target) {
        auto capturer = std::unique_ptr<X11Capturer>(new X11Capturer(target));
        if (!capturer->dpy()) return CaptureErrorKind::ConnectionRefused;
        if (auto kind = capturer->open(); kind != CaptureErrorKind::WouldBlock) return kind;
        return std::unique_ptr<DesktopCapturer>(std::move(capturer));
    }

    ~X11Capturer() override {
        if (damage_) {
            X11ErrorTrap trap(dpy());
            XDamageDestroy(dpy(), damage_);
        }
        shm_.reset();
        image_.reset();
    }

    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }

    std::optional<FrameView> creation_frame() override {
        if (!creation_frame_) return std::nullopt;
        return view();
    }

    KindOr<FrameView> grab_frame() override {
        creation_frame_ = false;
        // After the round trip every damage event for drawing done so far has arrived.
        XSync(dpy(), False);
        while (XPending(dpy()) > 0) {
            XEvent event;
            XNextEvent(dpy(), &event);
            if (event.type == damage_event_base_ + XDamageNotify) damaged_ = true;
            if (event.type == ConfigureNotify && event.xconfigure.window == root_ &&
                (event.xconfigure.width != root_width_ || event.xconfigure.height != root_height_))
                resized_ = true;
        }
        // A new root size ends this capturer, as a mode change ends a duplication.
        if (resized_) return CaptureErrorKind::ConnectionReset;
        if (!damaged_) return CaptureErrorKind::WouldBlock;
        damaged_ = false;
        // Cleared before reading, so drawing that lands during the read is reported next time.
        XDamageSubtract(dpy(), damage_, None, None);
        return load();
    }

private:
    // Each capturer has a connection of its own: damage events are read per connection, and
    // capturers of several monitors sharing one would take each other's.
    explicit X11Capturer(const X11Display& target)
        : display_(XOpenDisplay(DisplayString(target.connection().get())), close_display),
          screen_(target.screen()),
          root_(RootWindow(target.connection().get(), screen_)),
          root_width_(DisplayWidth(target.connection().get(), screen_)),
          root_height_(DisplayHeight(target.connection().get(), screen_)) {
        // The monitor's part of the root (already clipped to it and checked by the caller).
        const DesktopRect rect = target.desktop_rect();
        left_ = rect.left;
        top_ = rect.top;
        width_ = static_cast<std::size_t>(std::int64_t{rect.right} - rect.left);
        height_ = static_cast<std::size_t>(std::int64_t{rect.bottom} - rect.top);
    }

    Display* dpy() const { return display_.get(); }

    // WouldBlock stands for success here.
    CaptureErrorKind open() {
        int error_base = 0;
        if (!XDamageQueryExtension(dpy(), &damage_event_base_, &error_base)) return CaptureErrorKind::ConnectionRefused;
        Visual* visual = DefaultVisual(dpy(), screen_);
        const int depth = DefaultDepth(dpy(), screen_);
        const auto w = static_cast<unsigned>(width_), h = static_cast<unsigned>(height_);

        if (XShmQueryExtension(dpy())) {
            XShmSegmentInfo probe{};
            ImageRef image(XShmCreateImage(dpy(), visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &probe, w, h));
            if (image && is_bgrx(*image)) {
                auto shm = std::make_unique<ShmSegment>(dpy(), image.get(),
                                                        static_cast<std::size_t>(image->bytes_per_line) * h);
                if (shm->attached()) {
                    image->obdata = reinterpret_cast<char*>(shm->info());
                    image_ = std::move(image);
                    shm_ = std::move(shm);
                } else {
                    image->data = nullptr;  // the segment owns the pixels
                }
            } else if (image) {
                return CaptureErrorKind::ConnectionRefused;
            }
        }

        {
            X11ErrorTrap trap(dpy());
            damage_ = XDamageCreate(dpy(), root_, XDamageReportNonEmpty);
            if (!trap.sync_ok()) {
                damage_ = 0;
                return CaptureErrorKind::Other;
            }
            XDamageSubtract(dpy(), damage_, None, None);
            XSelectInput(dpy(), root_, StructureNotifyMask);
        }
        // The current screen, as the first frame of a new duplication is.
        auto first = load();
        if (!first.ok() && first.kind() == CaptureErrorKind::InvalidData) return CaptureErrorKind::ConnectionRefused;
        creation_frame_ = first.ok();
        return CaptureErrorKind::WouldBlock;
    }

    FrameView view() const {
        return {reinterpret_cast<const std::uint8_t*>(image_->data),
                static_cast<std::size_t>(image_->bytes_per_line) * height_};
    }

    KindOr<FrameView> load() {
        X11ErrorTrap trap(dpy());
        if (shm_) {
            if (!XShmGetImage(dpy(), root_, image_.get(), left_, top_, AllPlanes) || !trap.sync_ok())
                return CaptureErrorKind::ConnectionReset;
            return view();
        }
        image_.reset();
        ImageRef image(XGetImage(dpy(), root_, left_, top_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                 AllPlanes, ZPixmap));
        if (!image || !trap.sync_ok()) return CaptureErrorKind::ConnectionReset;
        if (!is_bgrx(*image)) return CaptureErrorKind::InvalidData;
        image_ = std::move(image);
        return view();
    }

    DisplayRef display_;
    int screen_;
    Window root_;
    int root_width_ = 0;
    int root_height_ = 0;
    int left_ = 0;
    int top_ = 0;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    int damage_event_base_ = 0;
    Damage damage_ = 0;
    std::unique_ptr<ShmSegment> shm_;  // detached before the image is destroyed
    ImageRef image_;
    bool damaged_ = false;
    bool resized_ = false;
    bool creation_frame_ = false;
};

class X11CapturePlatform final : public CapturePlatform {
public:
    KindOr<std::unique_ptr<DisplayFactory>> create_factory() override {
        DisplayRef display(XOpenDisplay(nullptr), [](Display* d) {
            if (d) XCloseDisplay(d);
        });
        if (!display) return CaptureErrorKind::ConnectionRefused;
        return std::unique_ptr<DisplayFactory>(std::make_unique<X11Connection>(std::move(display)));
    }

    CapturerOr create_capturer(std::unique_ptr<CaptureDisplay> display) override {
        auto* x11 = dynamic_cast<X11Display*>(display.get());
        if (!x11) return CaptureErrorKind::InvalidData;
        return X11Capturer::create(*x11);
    }
    // The root window is always readable where the server answers at all: no second path.
    KindOr<std::unique_ptr<DesktopCapturer>> create_fallback_capturer(DesktopRect) override {
        return CaptureErrorKind::ConnectionRefused;
    }

    // Asked before every capture (setmonitor changes send no RandR event), on a connection of
    // its own kept for the process.
    KindOr<std::vector<MonitorArea>> monitors() override {
        std::lock_guard<std::mutex> hold(mutex_);
        // The display the capturers open (DISPLAY) is the one asked, also if it was changed.
        const std::string name = XDisplayName(nullptr);
        if (!layout_display_ || name != layout_display_name_) {
            layout_display_ = DisplayRef(XOpenDisplay(name.c_str()), close_display);
            layout_display_name_ = name;
            if (!layout_display_) return CaptureErrorKind::ConnectionRefused;
        }
        return screen_monitors(layout_display_.get(), DefaultScreen(layout_display_.get()));
    }

private:
    std::mutex mutex_;
    DisplayRef layout_display_;
    std::string layout_display_name_;
};

}  // namespace

CapturePlatform& system_capture_platform() {
    static X11CapturePlatform platform;
    return platform;
}

// glibc keeps freed blocks in its heaps (a freed frame buffer raises its mapping threshold, so
// later ones come from the heap); malloc_trim returns the free pages.
void return_freed_memory() { malloc_trim(0); }

}  // namespace marivane
