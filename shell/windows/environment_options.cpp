/*
 * Implements the options object that WebView2 reads when it creates its environment, as a
 * reference-counted COM object with plain stored values. String getters go through copy_out, which
 * gives the caller a separate allocation, and setters replace the stored value.
 * has_engine_switches stands apart and only searches a command line.
 */
#include "environment_options.h"

#include <objbase.h>

#include <algorithm>
#include <cwctype>

namespace marivane::win {
namespace {

// Out strings belong to the caller, who frees them with CoTaskMemFree.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    // The extra character is the terminator: three characters need room for four, 8 bytes with
    // Windows' 2-byte wchar_t.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
}

}  // namespace

// The object is destroyed by its last Release, so callers must not delete it themselves.
EnvironmentOptions* EnvironmentOptions::create(std::wstring browser_arguments) {
    return new EnvironmentOptions(std::move(browser_arguments));
}

HRESULT EnvironmentOptions::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, webview2::Iid<webview2::ICoreWebView2EnvironmentOptions>::value)) {
        *out = static_cast<webview2::ICoreWebView2EnvironmentOptions*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG EnvironmentOptions::Release() {
    // The result is saved first because the member is gone once the object deletes itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) { return copy_out(arguments_, value); }
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
    // A null pointer clears the setting, as a string cannot be assigned from null.
    arguments_ = value ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return copy_out(language_, value); }
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
    language_ = value ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) { return copy_out(target_version_, value); }
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
    target_version_ = value ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
    single_sign_on_ = allow;
    return S_OK;
}

bool has_engine_switches(std::wstring_view command_line) {
    std::wstring lower(command_line);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    // Only the command line is lower-cased, so kCommandLineEngineSwitch must be lower case to
    // match. The search finds it anywhere, even inside a longer argument.
    return lower.find(kCommandLineEngineSwitch) != std::wstring::npos;
}

}  // namespace marivane::win
