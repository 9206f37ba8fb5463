// The root window of an X screen through MIT-SHM (plain GetImage where shared memory is not
// available), with XDamage telling whether anything was drawn since the previous grab.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <memory>

#include "../capture_platform.h"
#include "x11_error_trap.h"

namespace marivane {
namespace {

using DisplayRef = std::shared_ptr<Display>;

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

class X11Display final : public CaptureDisplay {
public:
    X11Display(DisplayRef display, int screen) : display_(std::move(display)), screen_(screen) {}
    DesktopRect desktop_rect() const override {
        Screen* s = ScreenOfDisplay(display_.get(), screen_);
        return {0, 0, WidthOfScreen(s), HeightOfScreen(s)};
    }
    const DisplayRef& connection() const { return display_; }
    int screen() const { return screen_; }

private:
    DisplayRef display_;
    int screen_;
};

// A screen offers one output: its root window.
class X11Screen final : public DisplayAdapter {
public:
    X11Screen(DisplayRef display, int screen) : display_(std::move(display)), screen_(screen) {}
    std::unique_ptr<CaptureDisplay> output(unsigned index) override {
        if (index != 0) return nullptr;
        return std::make_unique<X11Display>(display_, screen_);
    }

private:
    DisplayRef display_;
    int screen_;
};

class X11Connection final : public DisplayFactory {
public:
    explicit X11Connection(DisplayRef display) : display_(std::move(display)) {}
    std::unique_ptr<DisplayAdapter> adapter(unsigned index) override {
        if (index >= static_cast<unsigned>(ScreenCount(display_.get()))) return nullptr;
        return std::make_unique<X11Screen>(display_, static_cast<int>(index));
    }

private:
    DisplayRef display_;
};

class X11Capturer final : public DesktopCapturer {
public:
    static CapturerOr create(const X11Display& target) {
        auto capturer = std::unique_ptr<X11Capturer>(new X11Capturer(target));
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
                (static_cast<std::size_t>(event.xconfigure.width) != width_ ||
                 static_cast<std::size_t>(event.xconfigure.height) != height_))
                resized_ = true;
        }
        // A new screen size ends this capturer, as a mode change ends a duplication.
        if (resized_) return CaptureErrorKind::ConnectionReset;
        if (!damaged_) return CaptureErrorKind::WouldBlock;
        damaged_ = false;
        // Cleared before reading, so drawing that lands during the read is reported next time.
        XDamageSubtract(dpy(), damage_, None, None);
        return load();
    }

private:
    explicit X11Capturer(const X11Display& target)
        : display_(target.connection()), screen_(target.screen()), root_(RootWindow(dpy(), screen_)) {
        const DesktopRect rect = target.desktop_rect();
        width_ = static_cast<std::size_t>(rect.right - rect.left);
        height_ = static_cast<std::size_t>(rect.bottom - rect.top);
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
            if (!XShmGetImage(dpy(), root_, image_.get(), 0, 0, AllPlanes) || !trap.sync_ok())
                return CaptureErrorKind::ConnectionReset;
            return view();
        }
        image_.reset();
        ImageRef image(XGetImage(dpy(), root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                 AllPlanes, ZPixmap));
        if (!image || !trap.sync_ok()) return CaptureErrorKind::ConnectionReset;
        if (!is_bgrx(*image)) return CaptureErrorKind::InvalidData;
        image_ = std::move(image);
        return view();
    }

    DisplayRef display_;
    int screen_;
    Window root_;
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
    KindOr<std::unique_ptr<DesktopCapturer>> create_fallback_capturer() override {
        return CaptureErrorKind::ConnectionRefused;
    }
};

}  // namespace

CapturePlatform& system_capture_platform() {
    static X11CapturePlatform platform;
    return platform;
}

}  // namespace marivane
