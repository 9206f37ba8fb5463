// A stand-in WebView2Loader.dll for the start-up tests. MARIVANE_FAKE_WEBVIEW2 picks what it
// plays: "no-runtime" (no runtime installed) or "no-environment" (a runtime is found, but the
// environment cannot be created, as the real loader answers under wine). It reports what the
// agent asked of it on standard error.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t buf[1024];
    const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n ? std::wstring(buf, n) : L"<unset>";
}

void report(const char* what, const std::wstring& value) {
    std::fprintf(stderr, "fake loader: %s=%ls\n", what, value.c_str());
    std::fflush(stderr);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    *version = nullptr;
    if (variable(L"MARIVANE_FAKE_WEBVIEW2") == L"no-runtime") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    static const wchar_t kVersion[] = L"120.0.2210.91";
    *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
    std::memcpy(*version, kVersion, sizeof kVersion);
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder,
                                                                                     PCWSTR user_data_folder,
                                                                                     IUnknown* options, IUnknown*) {
    report("browser folder", browser_folder ? browser_folder : L"<null>");
    report("user data folder", user_data_folder ? user_data_folder : L"<null>");
    report("options", options ? L"<set>" : L"<null>");
    report("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"));
    report("WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", variable(L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"));
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR, PCWSTR, int* result) {
    *result = 0;
    return S_OK;
}
