/*
 * Loads WebView2Loader.dll, binds two of its exports and turns their HRESULTs into Result errors.
 * load and load_from hand out a loader only when the module and both function pointers are set, so
 * the later calls use the pointers unchecked. The pointers lead into the DLL and are valid only
 * while the loader owning the module lives.
 */
#include "webview2_loader.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/executable_folder.h"
#include "com_ref.h"
#include "webview2_texts.h"

namespace marivane::win {

// Prints all eight digits, as in 0x80070002: ten characters and the terminator, within the 16 of
// buf.
std::string hresult_text(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

bool is_runtime_missing(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

Result<WebView2Loader> WebView2Loader::load() {
    const std::filesystem::path folder = executable_folder();
    if (folder.empty()) return Error{kLoaderMissingText};
    return load_from((folder / L"WebView2Loader.dll").wstring());
}

Result<WebView2Loader> WebView2Loader::load_from(const std::wstring& dll_path) {
    WebView2Loader loader;
    // The DLL's own dependencies are looked up beside it and in System32 only.
    loader.module_ = LoadLibraryExW(dll_path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader.module_) return Error{kLoaderMissingText};
    loader.create_ = reinterpret_cast<webview2::CreateEnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(loader.module_, "CreateCoreWebView2EnvironmentWithOptions")));
    // Returning here destroys the local loader, whose destructor frees the DLL again.
    if (!loader.create_) return Error{std::string(kLoaderExportMissingText) + "CreateCoreWebView2EnvironmentWithOptions"};
    loader.version_ = reinterpret_cast<webview2::GetAvailableBrowserVersionStringFn>(
        reinterpret_cast<void*>(GetProcAddress(loader.module_, "GetAvailableCoreWebView2BrowserVersionString")));
    if (!loader.version_) return Error{std::string(kLoaderExportMissingText) + "GetAvailableCoreWebView2BrowserVersionString"};
    return loader;
}

// The source is left with a null module, so its destructor does not free the DLL the new loader
// now owns.
WebView2Loader::WebView2Loader(WebView2Loader&& o) noexcept
    : module_(std::exchange(o.module_, nullptr)), create_(o.create_), version_(o.version_) {}

WebView2Loader::~WebView2Loader() {
    if (module_) FreeLibrary(module_);
}

Result<std::wstring> WebView2Loader::runtime_version() const {
    CoTaskText version;
    const HRESULT hr = version_(nullptr, version.put());
    // Tested before FAILED, because the missing-runtime codes are failures too and would otherwise
    // get the general text. Success without a version string also counts as missing.
    if (is_runtime_missing(hr) || (SUCCEEDED(hr) && version.empty())) return Error{kRuntimeMissingText};
    if (FAILED(hr)) return Error{kRuntimeVersionFailedText + hresult_text(hr)};
    return std::wstring(version.get());
}

Result<Unit> WebView2Loader::create_environment(
    const std::wstring& user_data_folder, webview2::ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    // The null folder selects the installed runtime. Success means only that creation has started;
    // the environment or a later failure reaches handler's Invoke.
    const HRESULT hr = create_(nullptr, user_data_folder.c_str(), options, handler);
    if (is_runtime_missing(hr)) return Error{kRuntimeMissingText};
    if (FAILED(hr)) return Error{kEnvironmentFailedText + hresult_text(hr)};
    return Unit{};
}

}  // namespace marivane::win
