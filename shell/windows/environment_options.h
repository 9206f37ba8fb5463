#pragma once
// The environment options the shell hands to the loader: the browser arguments are always set
// explicitly (none in a release build), so that nothing but the loader's own overrides (see
// README: its environment variable, which release builds clear, its policy registry values and the
// --edge-webview-switches command-line switch, which release builds refuse) adds to them.
#include <atomic>
#include <string>

#include "webview2_abi.h"

namespace marivane::win {

// The oldest runtime whose interfaces the shell's declarations follow (SDK 1.0.622.22).
inline constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"86.0.616.0";
inline constexpr wchar_t kReleaseBrowserArguments[] = L"";
// What the loader appends from the program's own command line.
inline constexpr wchar_t kCommandLineEngineSwitch[] = L"--edge-webview-switches";

class EnvironmentOptions final : public webview2::ICoreWebView2EnvironmentOptions {
public:
    // Returns the object with one reference, owned by the caller.
    static EnvironmentOptions* create(std::wstring browser_arguments);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

private:
    explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
    std::atomic<ULONG> refs_{1};
    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_version_ = kTargetCompatibleBrowserVersion;
    BOOL single_sign_on_ = FALSE;
};

// True when a command line carries the loader's engine-switch option (any letter case).
bool has_engine_switches(std::wstring_view command_line);

}  // namespace marivane::win
