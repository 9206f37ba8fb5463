#pragma once
// The system's own words for a Win32 or WinHTTP error, for the updater's error texts.
#include <windows.h>

#include <string>

#include "base/windows/wide_text.h"

namespace marivane::shell {

using win::narrow;
using win::widen;

// The system's text for a Win32 or WinHTTP error code.
inline std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    if (winhttp) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    const DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = "error " + std::to_string(code);
    if (n > 0 && buffer) {
        std::wstring message(buffer, n);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
            message.pop_back();
        }
        text += ": " + narrow(message);
    }
    if (buffer) LocalFree(buffer);
    return text;
}

}  // namespace marivane::shell
