#pragma once
// UTF-8 <-> UTF-16 for Win32 and engine calls, with the codec's replacing rule: whatever
// cannot be decoded becomes U+FFFD. wchar_t is a UTF-16 code unit on Windows.
#include <string>
#include <string_view>

#include "base/text_codec.h"

namespace marivane::win {

inline std::wstring widen(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16_replacing(utf8);
    return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view utf16) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace marivane::win
