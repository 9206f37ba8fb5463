// The loader's exports and the DLL's lifetime: the environment is created asynchronously on the
// caller's STA thread, the script (if any) starts with it, and what is still alive at unload is
// reported.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "browser.h"
#include "main_thread.h"
#include "runtime_log.h"
#include "script_player.h"

using namespace fake_webview2;

namespace {

bool g_started = false;

void ensure_script_loaded() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    load_script();
}

std::string text_or_null(PCWSTR s) { return s ? narrow(s) : std::string("<null>"); }

// The environment options the host passed: the browser arguments it set explicitly.
std::string read_browser_arguments(IUnknown* options) {
    if (!options) return "<no options>";
    IUnknown* typed = nullptr;
    if (FAILED(options->QueryInterface(interface_named("ICoreWebView2EnvironmentOptions").iid, reinterpret_cast<void**>(&typed))) ||
        !typed) {
        rule_broken("the environment options do not answer ICoreWebView2EnvironmentOptions");
        return "<bad options>";
    }
    LPWSTR value = nullptr;
    const HRESULT hr = call_method(typed, "ICoreWebView2EnvironmentOptions", "get_AdditionalBrowserArguments", &value);
    std::string out = SUCCEEDED(hr) ? text_or_null(value) : "<error>";
    CoTaskMemFree(value);
    typed->Release();
    return out;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
    ensure_script_loaded();
    record_call("GetAvailableCoreWebView2BrowserVersionString(" + text_or_null(folder) + ")");
    if (!version) return E_POINTER;
    *version = nullptr;
    if (FAILED(browser().setup.version_result)) return browser().setup.version_result;
    *version = co_task_text(browser().setup.version);
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder,
                                                                                     PCWSTR user_data_folder,
                                                                                     IUnknown* options,
                                                                                     IUnknown* handler) {
    ensure_script_loaded();
    set_ui_thread();
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier)) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA))
        rule_broken("the environment was created outside a single-threaded apartment");
    browser().browser_arguments = read_browser_arguments(options);
    record_call("CreateCoreWebView2EnvironmentWithOptions(" + text_or_null(browser_folder) + ", <user data folder>, " +
                "arguments=" + browser().browser_arguments + ")");
    log_line("user data folder: " + text_or_null(user_data_folder));
    if (!handler) return E_POINTER;
    if (g_started) rule_broken("a second environment was asked for");
    g_started = true;
    if (FAILED(browser().setup.create_result)) return browser().setup.create_result;
    start_main_thread_queue();
    HostRef h(handler);
    post([h] {
        auto& b = browser();
        const HRESULT result = b.setup.environment_result;
        if (SUCCEEDED(result)) b.environment = create_environment();
        call_method(h.get(), "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "Invoke", result,
                    SUCCEEDED(result) ? b.environment : nullptr);
    });
    start_script();
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR a, PCWSTR b, int* result) {
    if (!a || !b || !result) return E_POINTER;
    *result = wcscmp(a, b) < 0 ? -1 : wcscmp(a, b) > 0 ? 1 : 0;
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only a FreeLibrary (reserved == NULL) is an unload: at process exit nothing is released.
    if (reason != DLL_PROCESS_DETACH || reserved != nullptr || !g_started) return TRUE;
    stop_main_thread_queue();
    const auto live = live_objects();
    for (const auto& o : live) log_line(kLiveObjectPrefix + o);
    if (live.empty()) {
        log_line(kUnloadedCleanlyText);
    } else if (strict_mode()) {
        TerminateProcess(GetCurrentProcess(), kLiveObjectStatus);
    }
    return TRUE;
}
