/*
 * Turns Windows error codes into the store's portable status. A missing record gets an empty
 * cause, while other codes carry a text built from the symbolic name or, for unlisted codes, the
 * decimal number.
 */
#include "windows_error_status.h"

namespace marivane {

std::string windows_error_code_text(std::uint32_t code) {
    switch (code) {
        case kWinErrorInvalidParameter: return "Windows ERROR_INVALID_PARAMETER";
        case kWinErrorInvalidFlags: return "Windows ERROR_INVALID_FLAGS";
        case kWinErrorNotFound: return "Windows ERROR_NOT_FOUND";
        case kWinErrorNoSuchLogonSession: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
        case kWinErrorBadUsername: return "Windows ERROR_BAD_USERNAME";
        default: return "Windows error code " + std::to_string(code);
    }
}

StoreStatus status_for_windows_error(std::uint32_t code) {
    if (code == kWinErrorNotFound) return {StoreCode::not_found, {}};
    // Kept apart from plain failures so that the user is told the storage could not be accessed.
    if (code == kWinErrorNoSuchLogonSession) return {StoreCode::no_access, windows_error_code_text(code)};
    return {StoreCode::failure, windows_error_code_text(code)};
}

}  // namespace marivane
