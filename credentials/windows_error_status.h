#pragma once
// Credential Manager result codes (GetLastError values) mapped to store statuses. Plain numbers,
// so the mapping builds and is tested on every platform.
#include <cstdint>
#include <string>

#include "secret_store.h"

namespace marivane {

inline constexpr std::uint32_t kWinErrorInvalidParameter = 87;
inline constexpr std::uint32_t kWinErrorInvalidFlags = 1004;
inline constexpr std::uint32_t kWinErrorNotFound = 1168;
inline constexpr std::uint32_t kWinErrorNoSuchLogonSession = 1312;
inline constexpr std::uint32_t kWinErrorBadUsername = 2202;

// "Windows ERROR_..." for the codes the store knows, else "Windows error code N".
std::string windows_error_code_text(std::uint32_t code);

// ERROR_NOT_FOUND is the no-record case; ERROR_NO_SUCH_LOGON_SESSION means no access.
StoreStatus status_for_windows_error(std::uint32_t code);

}  // namespace marivane
