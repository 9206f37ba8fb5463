#pragma once
// UTF-8 <-> UTF-16 for the Win32 and WebView2 calls. Unpaired surrogates become U+FFFD.
#include <string>
#include <string_view>

namespace marivane::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace marivane::win
