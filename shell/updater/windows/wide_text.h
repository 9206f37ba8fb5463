/*
 * Each conversion asks the Win32 converter twice, first for the length and then to fill a string
 * of exactly that size; system_error_text uses narrow to append the system's wording to the error
 * number.
 */
#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls the updater makes.
#include <windows.h>

#include <string>
#include <string_view>

namespace marivane::shell {

inline std::wstring widen(std::string_view text) {
    // The Win32 converters treat a length of zero as an error, so empty text never reaches them.
    if (text.empty()) return {};
    // With an explicit length no terminator is counted: the two bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's text for a Win32 or WinHTTP error code.
inline std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // WinHTTP's messages live in its own DLL, which is searched only if already loaded; this
    // handle adds no reference to release.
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
