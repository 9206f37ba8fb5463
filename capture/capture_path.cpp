#include "capture_path.h"

#include "capture_texts.h"

namespace marivane {

SetupFailure duplication_setup_failure(std::uint32_t hresult) {
    switch (hresult) {
        case 0x80004001u:  // E_NOTIMPL: no duplication in this system
        case 0x887A0004u:  // DXGI_ERROR_UNSUPPORTED: desktop mode or session (remote, virtual display)
        case 0x887A0022u:  // DXGI_ERROR_NOT_CURRENTLY_AVAILABLE: every duplication is taken
        case 0x80070005u:  // E_ACCESSDENIED: secure desktop
        case 0x887A0028u:  // DXGI_ERROR_SESSION_DISCONNECTED
        case 0x80070057u:  // E_INVALIDARG: the device is not on the adapter that can duplicate the output
            return {kind_from_hresult(hresult), true};
        default:
            return {kind_from_hresult(hresult), false};
    }
}

std::string capture_path_line(CapturePath path, CaptureErrorKind cause) {
    if (path == CapturePath::Gdi) return std::string(kCapturingWithGdiPrefix) + std::string(kind_text(cause));
    return std::string(kCapturingWithDuplicationLine);
}

}  // namespace marivane
