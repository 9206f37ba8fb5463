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

// A string the host hands over must come from CoTaskMemAlloc: the runtime frees it with
// CoTaskMemFree (freeing anything else corrupts a heap).
std::string take_host_text(LPWSTR value, const char* what) {
    IMalloc* allocator = nullptr;
    if (value && SUCCEEDED(CoGetMalloc(1, &allocator)) && allocator) {
        if (allocator->DidAlloc(value) == 0) {
            rule_broken(std::string(what) + " was not allocated with CoTaskMemAlloc");
            allocator->Release();
            return "<bad string>";
        }
        allocator->Release();
    }
    std::string out = text_or_null(value);
    CoTaskMemFree(value);
    return out;
}

// The environment options the host passed, read as the loader reads them: the browser arguments
// (returned), the language, the target version and the single sign-on switch (recorded).
std::string read_browser_arguments(IUnknown* options) {
    if (!options) return "<no options>";
    IUnknown* typed = nullptr;
    if (FAILED(options->QueryInterface(interface_named("ICoreWebView2EnvironmentOptions").iid, reinterpret_cast<void**>(&typed))) ||
        !typed) {
        rule_broken("the environment options do not answer ICoreWebView2EnvironmentOptions");
        return "<bad options>";
    }
    const char* iface = "ICoreWebView2EnvironmentOptions";
    auto text = [&](const char* method) {
        LPWSTR value = nullptr;
        if (FAILED(call_method(typed, iface, method, &value))) return std::string("<error>");
        return take_host_text(value, method);
    };
    const std::string arguments = text("get_AdditionalBrowserArguments");
    const std::string language = text("get_Language");
    const std::string target = text("get_TargetCompatibleBrowserVersion");
    BOOL sso = FALSE;
    call_method(typed, iface, "get_AllowSingleSignOnUsingOSPrimaryAccount", &sso);
    record_call("environment options: language=\"" + language + "\" target=" + target + " single sign-on=" + std::to_string(sso));
    typed->Release();
    return arguments;
}

// What the real loader passes to the browser: its environment variable replaces the options'
// value, and the program's own --edge-webview-switches=VALUE is appended.
std::string effective_browser_arguments(const std::string& from_options) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", buf, 4096);
    std::string out = n && n < 4096 ? narrow(buf) : from_options == "<no options>" ? "" : from_options;
    const std::wstring command_line = GetCommandLineW();
    const std::wstring switch_name = L"--edge-webview-switches=";
    if (const auto at = command_line.find(switch_name); at != std::wstring::npos) {
        const auto start = at + switch_name.size();
        const auto end = command_line.find(L' ', start);
        out += (out.empty() ? "" : " ") + narrow(command_line.substr(start, end == std::wstring::npos ? end : end - start).c_str());
    }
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
    const std::string from_options = read_browser_arguments(options);
    record_call("CreateCoreWebView2EnvironmentWithOptions(" + text_or_null(browser_folder) + ", <user data folder>, " +
                "arguments=\"" + from_options + "\")");
    const std::string arguments = effective_browser_arguments(from_options);
    if (g_started && arguments != browser().browser_arguments)
        rule_broken("the new environment has other browser arguments: \"" + arguments + "\"");
    browser().browser_arguments = arguments;
    log_line("browser arguments in effect: \"" + browser().browser_arguments + "\"");
    log_line("user data folder: " + text_or_null(user_data_folder));
    if (!handler) return E_POINTER;
    auto& b = browser();
    const std::wstring folder = user_data_folder ? user_data_folder : L"";
    if (g_started) {
        // Again only after the browser process exited, once the old controller is closed, and
        // for the same profile: another folder would be another user's data.
        if (!b.process_exited) rule_broken("a second environment was asked for");
        if (b.controller) rule_broken("a new environment was asked for before the old controller was closed");
        if (folder != b.user_data_folder) rule_broken("the new environment has another user data folder");
        log_line("browser process started again");
        reset_browser();
    }
    b.user_data_folder = folder;
    ++b.environments;
    if (FAILED(b.setup.create_result)) return b.setup.create_result;
    const bool first = !g_started;
    g_started = true;
    start_main_thread_queue();
    HostRef h(handler);
    post([h] {
        auto& b = browser();
        const HRESULT result = b.setup.environment_result;
        if (SUCCEEDED(result)) b.environment = create_environment();
        call_method(h.get(), "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "Invoke", result,
                    SUCCEEDED(result) ? b.environment : nullptr);
    });
    if (first) start_script();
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
