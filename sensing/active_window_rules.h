#pragma once
// The portable rules behind the foreground-window record: the application name taken from
// the executable's path, the browsers whose address is read, and the address clean-up.
#include <optional>
#include <string>
#include <string_view>

namespace marivane {

inline constexpr const char* kUnknownAppName = "Unknown";

// The last path component ("\" and "/" both separate) without its extension, case kept;
// "Unknown" for an empty path.
std::string app_name_from_path(std::string_view path);

// True for chrome, msedge, firefox and brave, compared in lower case.
bool is_supported_browser(std::string_view app_name);

// The address bar's text as a URL: kept when it starts with "http", given "https://" when it
// looks like a host (a dot, no space), otherwise nothing.
std::optional<std::string> normalize_browser_address(std::string_view text);

}  // namespace marivane
