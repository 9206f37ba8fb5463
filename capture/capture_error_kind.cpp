/*
 * Reduces DXGI result codes to a few kinds and gives each kind the text that ends a message. For
 * example, 0x887A0026 becomes ConnectionReset and then "connection reset".
 */
#include "capture_error_kind.h"

namespace marivane {

// The views point at string literals, so they stay valid for the whole run.
std::string_view kind_text(CaptureErrorKind kind) {
    switch (kind) {
        case CaptureErrorKind::ConnectionReset: return "connection reset";
        case CaptureErrorKind::TimedOut: return "timed out";
        case CaptureErrorKind::InvalidData: return "invalid data";
        case CaptureErrorKind::PermissionDenied: return "permission denied";
        case CaptureErrorKind::ConnectionRefused: return "connection refused";
        case CaptureErrorKind::OperationInterrupted: return "operation interrupted";
        case CaptureErrorKind::ConnectionAborted: return "connection aborted";
        case CaptureErrorKind::Other: return "other error";
        case CaptureErrorKind::WouldBlock: return "operation would block";
    }
    // Reached only by a value outside the enum. With no default above, compilers can warn when a
    // new kind lacks a text.
    return "other error";
}

CaptureErrorKind kind_from_hresult(std::uint32_t hresult) {
    switch (hresult) {
        case 0x887A0026u: return CaptureErrorKind::ConnectionReset;       // DXGI_ERROR_ACCESS_LOST
        case 0x887A0027u: return CaptureErrorKind::TimedOut;              // DXGI_ERROR_WAIT_TIMEOUT
        case 0x887A0001u: return CaptureErrorKind::InvalidData;           // DXGI_ERROR_INVALID_CALL
        case 0x80070005u: return CaptureErrorKind::PermissionDenied;      // E_ACCESSDENIED
        case 0x887A0004u: return CaptureErrorKind::ConnectionRefused;     // DXGI_ERROR_UNSUPPORTED
        case 0x887A0022u: return CaptureErrorKind::OperationInterrupted;  // DXGI_ERROR_NOT_CURRENTLY_AVAILABLE
        case 0x887A0028u: return CaptureErrorKind::ConnectionAborted;     // DXGI_ERROR_SESSION_DISCONNECTED
        // Unlisted codes, such as 0x80004001, become Other. WouldBlock is never returned here, and
        // CapturerSlot::take drops its capturers on any other kind.
        default: return CaptureErrorKind::Other;
    }
}

}  // namespace marivane
