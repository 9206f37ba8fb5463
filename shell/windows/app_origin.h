#pragma once
// The local origin the app's pages are served from on Windows, and the rules for addresses
// seen by the web view. Plain http (no secure scheme is configured); names under .localhost
// never leave the machine, and the engine treats them as a secure context.
#include <optional>
#include <string>
#include <string_view>

namespace marivane::win {

inline constexpr char kAppOrigin[] = "http://marivane.localhost";
inline constexpr wchar_t kAppResourceFilter[] = L"http://marivane.localhost/*";

// The origin ("scheme://host[:port]") of an absolute address, lower-cased; nothing when the
// address has no authority.
std::optional<std::string> origin_of(std::string_view url);

// True when `url` is a page of the app's own origin (no user name, no other port).
bool is_app_url(std::string_view url);

// The asset key ("/index.html") for a request to the app's origin: the path without query or
// fragment; nothing for any other address. "/" asks for the start page.
std::optional<std::string> asset_key_for(std::string_view url, std::string_view start_page);

}  // namespace marivane::win
