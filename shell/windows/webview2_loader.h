#pragma once
// WebView2Loader.dll, loaded at run time from the program's own folder, with every export and
// the runtime's presence checked before the engine is asked for anything.
#include <windows.h>

#include <string>

#include "base/result.h"
#include "webview2_abi.h"

namespace marivane::win {

class WebView2Loader {
public:
    // Loads the DLL beside the executable (never from the search path) and resolves its exports.
    static Result<WebView2Loader> load();
    static Result<WebView2Loader> load_from(const std::wstring& dll_path);

    WebView2Loader(WebView2Loader&& o) noexcept;
    WebView2Loader& operator=(WebView2Loader&&) = delete;
    WebView2Loader(const WebView2Loader&) = delete;
    ~WebView2Loader();

    // The installed runtime's version text; kRuntimeMissingText when none is installed.
    Result<std::wstring> runtime_version() const;

    // Starts creating the environment. The handler is called later on this (STA) thread; a
    // failing HRESULT here means it never will be.
    Result<Unit> create_environment(const std::wstring& user_data_folder,
                                    webview2::ICoreWebView2EnvironmentOptions* options,
                                    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

private:
    WebView2Loader() = default;
    HMODULE module_ = nullptr;
    webview2::CreateEnvironmentWithOptionsFn create_ = nullptr;
    webview2::GetAvailableBrowserVersionStringFn version_ = nullptr;
};

// "0x80070002"-style text of an HRESULT.
std::string hresult_text(HRESULT hr);

// True for the HRESULTs the loader gives when no runtime is installed.
bool is_runtime_missing(HRESULT hr);

}  // namespace marivane::win
