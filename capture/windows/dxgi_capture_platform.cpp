// Desktop Duplication of a DXGI output. Frames in system memory are mapped directly; otherwise
// each frame is copied into a staging texture created for it and mapped through its surface.
#include <d3d11.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <memory>

#include "../capture_path.h"
#include "../capture_platform.h"
#include "base/windows/com_ref.h"
#include "gdi_capturer.h"
#include "physical_pixels.h"

namespace marivane {
namespace {

CaptureErrorKind kind_of(HRESULT hr) { return kind_from_hresult(static_cast<std::uint32_t>(hr)); }

class DxgiDisplay final : public CaptureDisplay {
public:
    DxgiDisplay(const DXGI_OUTPUT_DESC& description, ComRef<IDXGIOutput1> output, ComRef<IDXGIAdapter1> adapter)
        : description_(description), output_(std::move(output)), adapter_(std::move(adapter)) {}
    DesktopRect desktop_rect() const override {
        const RECT& r = description_.DesktopCoordinates;
        return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
                static_cast<std::int32_t>(r.bottom)};
    }
    bool primary() const override {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        return description_.Monitor && GetMonitorInfoW(description_.Monitor, &info) &&
               (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    }
    IDXGIOutput1* output() const { return output_.get(); }
    IDXGIAdapter1* adapter() const { return adapter_.get(); }

private:
    DXGI_OUTPUT_DESC description_;
    ComRef<IDXGIOutput1> output_;
    ComRef<IDXGIAdapter1> adapter_;
};

class DxgiAdapter final : public DisplayAdapter {
public:
    explicit DxgiAdapter(ComRef<IDXGIAdapter1> adapter) : adapter_(std::move(adapter)) {}
    std::unique_ptr<CaptureDisplay> output(unsigned index) override {
        PhysicalPixelsScope physical;  // the output's desktop rectangle in physical pixels
        ComRef<IDXGIOutput> output;
        if (FAILED(adapter_->EnumOutputs(index, output.put()))) return nullptr;
        DXGI_OUTPUT_DESC description{};
        output->GetDesc(&description);
        ComRef<IDXGIOutput1> output1;
        const HRESULT hr = output->QueryInterface(__uuidof(IDXGIOutput1), output1.put_void());
        output.reset();
        if (FAILED(hr)) return nullptr;
        return std::make_unique<DxgiDisplay>(description, std::move(output1), ComRef<IDXGIAdapter1>::retain(adapter_.get()));
    }

private:
    ComRef<IDXGIAdapter1> adapter_;
};

class DxgiFactory final : public DisplayFactory {
public:
    explicit DxgiFactory(ComRef<IDXGIFactory1> factory) : factory_(std::move(factory)) {}
    std::unique_ptr<DisplayAdapter> adapter(unsigned index) override {
        ComRef<IDXGIAdapter1> adapter;
        if (FAILED(factory_->EnumAdapters1(index, adapter.put()))) return nullptr;
        return std::make_unique<DxgiAdapter>(std::move(adapter));
    }

private:
    ComRef<IDXGIFactory1> factory_;
};

class DuplicationCapturer final : public DesktopCapturer {
public:
    static CapturerOr create(std::unique_ptr<CaptureDisplay> display) {
        auto* target = dynamic_cast<DxgiDisplay*>(display.get());
        if (!target) return CaptureErrorKind::InvalidData;
        const DesktopRect rect = target->desktop_rect();
        auto capturer = std::unique_ptr<DuplicationCapturer>(new DuplicationCapturer);
        capturer->width_ = static_cast<std::size_t>(static_cast<std::int64_t>(rect.right) - rect.left);
        capturer->height_ = static_cast<std::size_t>(static_cast<std::int64_t>(rect.bottom) - rect.top);

        if (FAILED(D3D11CreateDevice(target->adapter(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                     D3D11_SDK_VERSION, capturer->device_.put(), nullptr, capturer->context_.put())))
            return CaptureErrorKind::Other;
        if (HRESULT hr = target->output()->DuplicateOutput(capturer->device_.get(), capturer->duplication_.put());
            FAILED(hr)) {
            capturer->device_.reset();
            capturer->context_.reset();
            return duplication_setup_failure(static_cast<std::uint32_t>(hr));
        }
        DXGI_OUTDUPL_DESC description{};
        capturer->duplication_->GetDesc(&description);
        capturer->system_memory_ = description.DesktopImageInSystemMemory != FALSE;
        capturer->mode_rows_ = description.ModeDesc.Height;
        capturer->creation_frame_ = capturer->load(0).ok();
        display.reset();  // the output and adapter references go now
        return std::unique_ptr<DesktopCapturer>(std::move(capturer));
    }

    ~DuplicationCapturer() override {
        surface_.reset();
        duplication_.reset();
        device_.reset();
        context_.reset();
    }

    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }

    std::optional<FrameView> creation_frame() override {
        if (!creation_frame_ || !data_) return std::nullopt;
        return FrameView{data_, length_};
    }

    KindOr<FrameView> grab_frame() override {
        creation_frame_ = false;
        if (system_memory_) {
            duplication_->UnMapDesktopSurface();
        } else if (surface_) {
            surface_->Unmap();
            surface_.reset();
        }
        duplication_->ReleaseFrame();  // fails harmlessly when no frame is held
        auto loaded = load(0, /*image_updates_only=*/true);
        if (!loaded.ok() && loaded.kind() == CaptureErrorKind::TimedOut) return CaptureErrorKind::WouldBlock;
        return loaded;
    }

private:
    DuplicationCapturer() = default;

    // The mapped length never claims more rows than the mapped image has.
    std::size_t mapped_length(INT pitch, std::size_t image_rows) const {
        return static_cast<std::size_t>(pitch) * std::min(height_, image_rows);
    }

    // `image_updates_only`: a frame that only moved or changed the pointer (no desktop image
    // presented since the last one: no accumulated frames, last-present time 0) is answered
    // WouldBlock without copying anything; it is given back at the next grab.
    KindOr<FrameView> load(UINT timeout_ms, bool image_updates_only = false) {
        data_ = nullptr;
        DXGI_OUTDUPL_FRAME_INFO info{};
        ComRef<IDXGIResource> resource;
        if (HRESULT hr = duplication_->AcquireNextFrame(timeout_ms, &info, resource.put()); FAILED(hr)) return kind_of(hr);
        if (image_updates_only && (info.AccumulatedFrames == 0 || info.LastPresentTime.QuadPart == 0))
            return CaptureErrorKind::WouldBlock;

        DXGI_MAPPED_RECT mapped{};
        if (system_memory_) {
            const HRESULT hr = duplication_->MapDesktopSurface(&mapped);
            resource.reset();
            if (FAILED(hr)) return kind_of(hr);
            data_ = mapped.pBits;
            length_ = mapped_length(mapped.Pitch, mode_rows_);
            return FrameView{data_, length_};
        }

        ComRef<ID3D11Texture2D> acquired;
        if (HRESULT hr = resource->QueryInterface(__uuidof(ID3D11Texture2D), acquired.put_void()); FAILED(hr))
            return kind_of(hr);
        D3D11_TEXTURE2D_DESC description{};
        acquired->GetDesc(&description);
        description.Usage = D3D11_USAGE_STAGING;
        description.BindFlags = 0;
        description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        description.MiscFlags = 0;
        ComRef<ID3D11Texture2D> staging;
        if (HRESULT hr = device_->CreateTexture2D(&description, nullptr, staging.put()); FAILED(hr)) {
            resource.reset();
            acquired.reset();
            return kind_of(hr);
        }
        staging->SetEvictionPriority(DXGI_RESOURCE_PRIORITY_MAXIMUM);
        staging->QueryInterface(__uuidof(IDXGISurface), surface_.put_void());
        context_->CopyResource(staging.get(), acquired.get());
        resource.reset();
        acquired.reset();
        staging.reset();  // the surface keeps the copy alive
        if (!surface_) return CaptureErrorKind::Other;
        if (HRESULT hr = surface_->Map(&mapped, DXGI_MAP_READ); FAILED(hr)) return kind_of(hr);
        data_ = mapped.pBits;
        length_ = mapped_length(mapped.Pitch, description.Height);
        return FrameView{data_, length_};
    }

    std::size_t width_ = 0;
    std::size_t height_ = 0;
    ComRef<ID3D11Device> device_;
    ComRef<ID3D11DeviceContext> context_;
    ComRef<IDXGIOutputDuplication> duplication_;
    ComRef<IDXGISurface> surface_;
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    bool system_memory_ = false;
    std::size_t mode_rows_ = 0;
    bool creation_frame_ = false;
};

class DxgiCapturePlatform final : public CapturePlatform {
public:
    // Output rectangles in physical pixels also where DXGI follows the process's awareness rather
    // than the thread's: the agent's shell sets the same before its window exists (then this call
    // fails harmlessly); other hosts (the command-line tool) get it here, before any capture.
    DxgiCapturePlatform() { SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2); }
    KindOr<std::unique_ptr<DisplayFactory>> create_factory() override {
        ComRef<IDXGIFactory1> factory;
        if (HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void()); FAILED(hr)) return kind_of(hr);
        return std::unique_ptr<DisplayFactory>(std::make_unique<DxgiFactory>(std::move(factory)));
    }
    CapturerOr create_capturer(std::unique_ptr<CaptureDisplay> display) override {
        return DuplicationCapturer::create(std::move(display));
    }
    KindOr<std::unique_ptr<DesktopCapturer>> create_fallback_capturer(DesktopRect area) override {
        return create_gdi_capturer(area);
    }
    // Asked before every capture: cheap, and it also sees the changes that send no
    // WM_DISPLAYCHANGE (a layout changed outside the session's own settings, as under wine).
    KindOr<std::vector<MonitorArea>> monitors() override { return gdi_monitors(); }
};

}  // namespace

CapturePlatform& system_capture_platform() {
    static DxgiCapturePlatform platform;
    return platform;
}

// The process heap gives blocks of frame size back to the system when they are freed (they are
// allocated from the system directly): nothing to do.
void return_freed_memory() {}

}  // namespace marivane
