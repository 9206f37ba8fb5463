// The shell on WebView2: the main window, the engine loaded at run time, the app's assets served
// to one local origin, the page's calls over web messages to the command router.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>

#include "base/fatal_exit_status.h"
#include "shell/build_flavour.h"
#include "shell/command_router.h"
#include "shell/ipc_message.h"
#include "shell/opener_scope.h"
#include "shell/page_script.h"
#include "shell/restart_budget.h"
#include "shell/shell_builder.h"
#include "shell/shell_texts.h"
#include "app_origin.h"
#include "bridge_transport.h"
#include "build_settings.h"
#include "com_callback.h"
#include "com_ref.h"
#include "environment_options.h"
#include "window.h"
#include "webview2_loader.h"
#include "webview2_texts.h"
#include "webview2_transport_text.h"
#include "base/windows/wide_text.h"
#include "ports.h"
#include "scheme.h"
#include "secure_random.h"

namespace marivane::win {
namespace {

namespace wv = webview2;
using shell::kShellTag;

enum class Advice { none, install_runtime, reinstall };

// A browser process that exits again and again (a broken runtime, a crash at every start) is not
// restarted for ever: one more exit within the window ends the agent as a failed start does.
constexpr std::size_t kMaxEngineRestarts = 3;
constexpr std::chrono::seconds kEngineRestartWindow{60};

shell::StartupFailure startup_failure(std::string message, Advice advice = Advice::none) {
    const char* text = advice == Advice::install_runtime ? kRuntimeAdvice : advice == Advice::reinstall ? kReinstallAdvice : "";
    return {std::move(message), text};
}

// Every object the engine hands over is asked for the interface it is declared as: an engine
// that does not know it fails here, not in a call through a wrong vtable.
// The object's interface I, or an empty reference when it has none.
template <class I>
ComRef<I> query(IUnknown* object) {
    ComRef<I> out;
    if (object && FAILED(object->QueryInterface(wv::Iid<I>::value, out.put_void()))) return ComRef<I>();
    return out;
}

template <class I>
Result<ComRef<I>> checked(IUnknown* object, const char* what) {
    auto out = query<I>(object);
    if (!out) return Error{std::string(kEngineMismatchText) + what + " lacks " + wv::Iid<I>::name};
    return out;
}

std::optional<std::wstring> user_data_folder(const std::string& identifier) {
    PWSTR base = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) return std::nullopt;
    std::wstring folder = std::wstring(base) + L"\\" + widen(identifier);
    CoTaskMemFree(base);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    return folder;
}

std::optional<std::string> empty_setting() {
    if (*shell::build_settings::kApiBaseUrl == '\0') return "MARIVANE_API_BASE_URL";
    if (*shell::build_settings::kDashboardBaseUrl == '\0') return "MARIVANE_DASHBOARD_BASE_URL";
    return std::nullopt;
}

class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// The engine in the main window, from environment to page; created again in the same window
// when its browser process exits.
class WebViewSession {
public:
    WebViewSession(const shell::AppContext& context, MainWindow& window, shell::CommandRouter& router,
                   shell::ExternalOpener& opener, shell::TaskRunner& tasks, const WebView2Loader& loader,
                   std::wstring loader_version, std::wstring data_folder)
        : context_(context), window_(window), router_(router), opener_(opener), tasks_(tasks), loader_(loader),
          loader_version_(std::move(loader_version)), data_folder_(std::move(data_folder)) {}

    ~WebViewSession() {
        window_.on_bounds_changed = nullptr;
        window_.on_moved = nullptr;
        window_.on_focused = nullptr;
        if (controller_) controller_->Close();
    }

    // Asks the loader for an environment; the rest follows from its completion.
    void start() {
        auto* handler = EnvironmentCompleted::create(
            [this, generation = generation_](HRESULT r, wv::ICoreWebView2Environment* e) {
                return generation == generation_ ? on_environment(r, e) : S_OK;
            });
        // Test builds get extra arguments (a debugging port) through the loader's variable, kept
        // for them with the pacing switches added (see prepare_engine_launch).
        auto* engine_options = EnvironmentOptions::create(kEnginePacingArguments);
        auto created = loader_.create_environment(data_folder_, engine_options, handler);
        engine_options->Release();
        handler->Release();
        // A failing HRESULT here means the handler will never run (no runtime, under wine too).
        if (!created) fail(created.error(), Advice::install_runtime);
    }

    // The failure that ended the engine's start or restart, if one did.
    const std::optional<shell::StartupFailure>& failure() const { return failure_; }

private:
    // Records a failure of the engine's start or restart (the first one counts) and ends the
    // event loop; run_shell gives it to the agent. S_OK for the completion handler that met it.
    HRESULT fail(std::string message, Advice advice = Advice::none) {
        if (!failure_) failure_ = startup_failure(std::move(message), advice);
        PostQuitMessage(kFatalExitStatus);
        return S_OK;
    }

    HRESULT on_environment(HRESULT result, wv::ICoreWebView2Environment* created) {
        if (is_runtime_missing(result)) return fail(kRuntimeMissingText, Advice::install_runtime);
        if (FAILED(result)) return fail(kEnvironmentFailedText + hresult_text(result), Advice::install_runtime);
        auto environment = checked<wv::ICoreWebView2Environment>(created, "the environment");
        if (!environment) return fail(environment.error());
        environment_ = environment.value();

        // Canary: the engine we got reports the version the loader found.
        CoTaskText version;
        if (FAILED(environment_->get_BrowserVersionString(version.put())) ||
            loader_version_.rfind(version.get(), 0) != 0 || version.empty())
            return fail(kEngineMismatchText + narrow(version.get()) + " / " + narrow(loader_version_));

        const HRESULT hr = environment_->CreateCoreWebView2Controller(
            window_.hwnd(), ControllerCompleted::create([this, generation = generation_](HRESULT r, wv::ICoreWebView2Controller* c) {
                return generation == generation_ ? on_controller(r, c) : S_OK;
            }));
        if (FAILED(hr)) return fail(kControllerFailedText + hresult_text(hr));
        return S_OK;
    }

    HRESULT on_controller(HRESULT result, wv::ICoreWebView2Controller* created) {
        if (FAILED(result)) return fail(kControllerFailedText + hresult_text(result));
        auto controller = checked<wv::ICoreWebView2Controller>(created, "the controller");
        if (!controller) return fail(controller.error());
        controller_ = controller.value();

        ComRef<wv::ICoreWebView2> raw_webview;
        controller_->get_CoreWebView2(raw_webview.put());
        auto webview = checked<wv::ICoreWebView2>(raw_webview.get(), "the web view");
        if (!webview) return fail(webview.error());
        webview_ = webview.value();

        if (auto applied = apply_settings(); !applied) return fail(applied.error());
        if (auto hooked = add_handlers(); !hooked) return fail(hooked.error());

        controller_->put_Bounds(window_.client_bounds());
        window_.on_bounds_changed = [this](RECT bounds) {
            if (controller_) controller_->put_Bounds(bounds);
        };
        window_.on_moved = [this] {
            if (controller_) controller_->NotifyParentWindowPositionChanged();
        };
        window_.on_focused = [this] {
            if (controller_) controller_->MoveFocus(wv::kMoveFocusProgrammatic);
        };

        // The bridge script must be in place before the first document is created.
        const std::wstring script = widen(shell::page_script(shell::kWebView2TransportText));
        const HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(
            script.c_str(), ScriptAdded::create([this, generation = generation_](HRESULT r, LPCWSTR) {
                if (generation != generation_) return S_OK;
                if (FAILED(r)) return fail(kControllerFailedText + hresult_text(r));
                const std::wstring start = widen(std::string(kAppOrigin) + context_.main_window.start_page);
                webview_->Navigate(start.c_str());
                // A restarted engine takes neither the foreground nor the focus from whatever
                // the user is doing.
                if (!shown_) {
                    shown_ = true;
                    // One move of the focus, whether or not showing the window focused it.
                    auto on_focused = std::move(window_.on_focused);
                    window_.show();
                    controller_->MoveFocus(wv::kMoveFocusProgrammatic);
                    window_.on_focused = std::move(on_focused);
                }
                return S_OK;
            }));
        if (FAILED(hr)) return fail(kControllerFailedText + hresult_text(hr));
        return S_OK;
    }

    Result<Unit> apply_settings() {
        ComRef<wv::ICoreWebView2Settings> raw;
        webview_->get_Settings(raw.put());
        auto settings = checked<wv::ICoreWebView2Settings>(raw.get(), "the settings");
        if (!settings) return Error{settings.error()};
        auto& s = settings.value();
        const BOOL debugging = shell::is_test_build() ? TRUE : FALSE;
        // Page dialogs (alert, confirm, prompt) are answered at once without a window: a modal
        // box would stall the page and everything the agent does on its event thread.
        const HRESULT results[] = {
            s->put_IsScriptEnabled(TRUE),
            s->put_IsWebMessageEnabled(TRUE),
            s->put_AreDefaultScriptDialogsEnabled(FALSE),
            s->put_IsStatusBarEnabled(FALSE),
            s->put_AreDevToolsEnabled(debugging),
            s->put_AreDefaultContextMenusEnabled(debugging),
            s->put_AreHostObjectsAllowed(FALSE),
            s->put_IsZoomControlEnabled(context_.main_window.zoom_hotkeys_enabled ? TRUE : FALSE),
        };
        for (HRESULT hr : results)
            if (FAILED(hr)) return Error{kControllerFailedText + hresult_text(hr)};
        // Read back one switch that matters for safety, through the getter's own slot.
        BOOL devtools = TRUE;
        if (FAILED(s->get_AreDevToolsEnabled(&devtools)) || devtools != debugging)
            return Error{std::string(kEngineMismatchText) + "the settings did not take"};
        // The browser's own keys (reload, find, print, developer tools) do nothing in a release
        // build; runtimes older than the switch keep them.
        if (auto keys = query<wv::ICoreWebView2Settings3>(s.get())) {
            if (const HRESULT hr = keys->put_AreBrowserAcceleratorKeysEnabled(debugging); FAILED(hr))
                return Error{kControllerFailedText + hresult_text(hr)};
        } else {
            std::cerr << kShellTag << ' ' << kNoAcceleratorSwitchText << '\n';
        }
        return Unit{};
    }

    Result<Unit> add_handlers() {
        EventRegistrationToken token{};
        const HRESULT results[] = {
            webview_->AddWebResourceRequestedFilter(kAppResourceFilter, wv::kWebResourceContextAll),
            webview_->add_WebResourceRequested(
                adopt(WebResourceRequested::create([this](wv::ICoreWebView2*, wv::ICoreWebView2WebResourceRequestedEventArgs* a) {
                    serve_app_resource(*environment_.get(), *a, *context_.assets, context_.main_window.start_page, frames_);
                    return S_OK;
                })).get(),
                &token),
            webview_->add_WebMessageReceived(
                adopt(WebMessageReceived::create([this](wv::ICoreWebView2*, wv::ICoreWebView2WebMessageReceivedEventArgs* a) {
                    receive_call(a);
                    return S_OK;
                })).get(),
                &token),
            webview_->add_NavigationStarting(
                adopt(NavigationStarting::create([this](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* a) {
                    return keep_local(a, true);
                })).get(),
                &token),
            webview_->add_FrameNavigationStarting(
                adopt(NavigationStarting::create([this](wv::ICoreWebView2*, wv::ICoreWebView2NavigationStartingEventArgs* a) {
                    return keep_local(a, false);
                })).get(),
                &token),
            webview_->add_NewWindowRequested(
                adopt(NewWindowRequested::create([this](wv::ICoreWebView2*, wv::ICoreWebView2NewWindowRequestedEventArgs* a) {
                    // Never a second view: an address for the browser goes to the default one.
                    CoTaskText uri;
                    if (SUCCEEDED(a->get_Uri(uri.put())) && !is_app_url(narrow(uri.get()))) shell::open_outside(opener_, narrow(uri.get()));
                    return a->put_Handled(TRUE);
                })).get(),
                &token),
            webview_->add_PermissionRequested(
                adopt(PermissionRequested::create([](wv::ICoreWebView2*, wv::ICoreWebView2PermissionRequestedEventArgs* a) {
                    return a->put_State(permission_answer(a));
                })).get(),
                &token),
            // Page dialogs are answered without a window: alert returns, confirm is false, prompt null.
            webview_->add_ScriptDialogOpening(
                adopt(ScriptDialogOpening::create([](wv::ICoreWebView2*, wv::ICoreWebView2ScriptDialogOpeningEventArgs*) {
                    return S_OK;
                })).get(),
                &token),
            webview_->add_ProcessFailed(
                adopt(ProcessFailed::create([this](wv::ICoreWebView2*, wv::ICoreWebView2ProcessFailedEventArgs* a) {
                    on_process_failed(a);
                    return S_OK;
                })).get(),
                &token),
        };
        for (HRESULT hr : results)
            if (FAILED(hr)) return Error{kControllerFailedText + hresult_text(hr)};
        // Downloads are cancelled: the agent saves nothing. Runtimes without the event have no
        // way to refuse them and show their own download bar.
        if (auto webview4 = query<wv::ICoreWebView2_4>(webview_.get())) {
            const HRESULT hr = webview4->add_DownloadStarting(
                adopt(DownloadStarting::create([](wv::ICoreWebView2*, wv::ICoreWebView2DownloadStartingEventArgs* a) {
                    std::cerr << kShellTag << ' ' << kDownloadRefusedText << '\n';
                    a->put_Handled(TRUE);
                    return a->put_Cancel(TRUE);
                })).get(),
                &token);
            if (FAILED(hr)) return Error{kControllerFailedText + hresult_text(hr)};
        } else {
            std::cerr << kShellTag << ' ' << kNoDownloadEventText << '\n';
        }
        return Unit{};
    }

    // Geolocation for the app's own pages (the position at clock-in); nothing else, for nobody else.
    static wv::PermissionState permission_answer(wv::ICoreWebView2PermissionRequestedEventArgs* args) {
        CoTaskText uri;
        wv::PermissionKind kind{};
        if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_PermissionKind(&kind))) return wv::kPermissionDeny;
        return kind == wv::kPermissionGeolocation && is_app_url(narrow(uri.get())) ? wv::kPermissionAllow
                                                                                   : wv::kPermissionDeny;
    }

    template <class I>
    static ComRef<I> adopt(I* handler) {
        return ComRef<I>::adopt(handler);
    }

    // Top-level and frame navigations stay on the app's own origin; a link of the page that leads
    // elsewhere opens in the default browser instead.
    HRESULT keep_local(wv::ICoreWebView2NavigationStartingEventArgs* args, bool top_level) {
        CoTaskText uri;
        if (FAILED(args->get_Uri(uri.put()))) return args->put_Cancel(TRUE);
        const std::string url = narrow(uri.get());
        if (is_app_url(url) || url == "about:blank") {
            // A new document (a reload too) was never told the names of the frames waiting.
            if (top_level) frames_.clear();
            return S_OK;
        }
        std::cerr << kShellTag << " navigation refused: " << url << '\n';
        const HRESULT hr = args->put_Cancel(TRUE);
        if (top_level) shell::open_outside(opener_, url);
        return hr;
    }

    void receive_call(wv::ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto received = read_web_message_call(*args, context_.main_window.label);
        if (!received) return;
        const std::uint64_t id = received->call.id;
        // The reply may come later (updater commands): the web view is looked up then. A reply
        // for a page of an engine since replaced is dropped: the new page numbers its calls anew.
        router_.handle(received->from, received->call, [this, id, generation = generation_](CommandReply reply) {
            if (generation != generation_ || !webview_) return;
            post_web_message_reply(*webview_.get(), id, reply, frames_);
        });
    }

    void on_process_failed(wv::ICoreWebView2ProcessFailedEventArgs* args) {
        wv::ProcessFailedKind kind = wv::kBrowserProcessExited;
        args->get_ProcessFailedKind(&kind);
        std::cerr << kShellTag << " the web engine's process failed (kind " << kind << ")\n";
        if (kind == wv::kBrowserProcessExited) {
            // The dead controller takes nothing but Close: focus returning to the window (after
            // a message box, say) must not reach it.
            window_.on_focused = nullptr;
            restart_engine();
        } else if (kind == wv::kRenderProcessExited || kind == wv::kRenderProcessUnresponsive) {
            webview_->Reload();
        }
        // Other processes (GPU, utility, a frame's renderer) are restarted by the runtime itself.
    }

    // The old web view is closed for good: its controller is closed and everything released,
    // then a new environment (same folder, same options) and controller are made in the same
    // window, with the same handlers and script, and the start page is loaded again.
    void restart_engine() {
        if (!restarts_.try_restart(shell::RestartBudget::Clock::now())) {
            fail(kEngineKeepsExitingText);
            return;
        }
        std::cerr << kShellTag << ' ' << kEngineRestartText << '\n';
        // From here on, replies and completions meant for the old engine are dropped.
        const std::uint64_t generation = ++generation_;
        // Not from inside the old web view's own event.
        tasks_.post_to_main([this, generation] {
            if (generation != generation_) return;
            if (controller_) controller_->Close();
            frames_.clear();
            webview_ = ComRef<wv::ICoreWebView2>();
            controller_ = ComRef<wv::ICoreWebView2Controller>();
            environment_ = ComRef<wv::ICoreWebView2Environment>();
            // The runtime may have been updated since the start: the new engine is checked
            // against the version the loader finds now.
            auto version = loader_.runtime_version();
            if (!version) {
                fail(version.error(), Advice::install_runtime);
                return;
            }
            loader_version_ = version.value();
            start();
        });
    }

    const shell::AppContext& context_;
    MainWindow& window_;
    shell::CommandRouter& router_;
    shell::ExternalOpener& opener_;
    shell::TaskRunner& tasks_;
    const WebView2Loader& loader_;
    std::wstring loader_version_;
    std::wstring data_folder_;
    std::uint64_t generation_ = 0;  // which engine instance is current
    shell::RestartBudget restarts_{kMaxEngineRestarts, kEngineRestartWindow};
    bool shown_ = false;
    std::optional<shell::StartupFailure> failure_;
    ComRef<wv::ICoreWebView2Environment> environment_;
    ComRef<wv::ICoreWebView2Controller> controller_;
    ComRef<wv::ICoreWebView2> webview_;
    FrameStore frames_{[](FrameNameBytes& name) { return fill_secure_random(name.data(), name.size()); }};

public:
    void detach() { webview_ = ComRef<wv::ICoreWebView2>(); }
};

// Everything the shell holds while it runs, made in this order and unmade in the reverse.
struct RunningShell {
    RunningShell(shell::ShellBuilder b, shell::AppContext c) : builder(std::move(b)), context(std::move(c)) {}
    shell::ShellBuilder builder;
    shell::AppContext context;
    ComApartment com;
    std::optional<WebView2Loader> loader;
    std::unique_ptr<MainWindow> window;
    std::optional<Win32WindowControls> window_controls;
    ShellExecuteOpener opener;
    std::optional<shell::CommandRouter> router;
    std::optional<WebViewSession> session;
};

}  // namespace
}  // namespace marivane::win

namespace marivane::shell {

std::variant<int, StartupFailure> run_shell(ShellBuilder builder, AppContext context) {
    using namespace marivane::win;
    if (auto setting = empty_setting()) return startup_failure(*setting + std::string(kEmptySettingSuffix));
    if (context.assets == nullptr) return startup_failure("the application context has no assets");
    if (!context.assets->lookup(context.main_window.start_page))
        return startup_failure("the start page " + context.main_window.start_page + " is not embedded");

    auto held = std::make_unique<RunningShell>(std::move(builder), std::move(context));
    auto& running = *held;
    // From here on a failure leaves everything as it is (the loaded DLL, the engine, the window):
    // the agent shows it and ends the process at once.
    const auto failed = [&held](StartupFailure f) {
        static_cast<void>(held.release());
        return f;
    };
    if (FAILED(running.com.result())) return failed(startup_failure("COM could not be initialised: " + hresult_text(running.com.result())));
    enable_per_monitor_dpi();

    // The engine is checked before any window appears: a missing runtime shows only the message.
    auto loader = WebView2Loader::load();
    if (!loader) return failed(startup_failure(loader.error(), Advice::reinstall));
    running.loader.emplace(std::move(loader.value()));
    auto version = running.loader->runtime_version();
    if (!version) return failed(startup_failure(version.error(), Advice::install_runtime));
    // The loader appends this switch's value to the browser's command line: a release build
    // takes no engine arguments from whoever starts it.
    if (!shell::is_test_build() && has_engine_switches(GetCommandLineW())) return failed(startup_failure(kEngineSwitchesRefusedText));
    const auto data_folder = user_data_folder(running.context.identifier);
    if (!data_folder) return failed(startup_failure(kUserDataFolderFailedText));

    const WindowConfig& config = running.context.main_window;
    MainWindowOptions options;
    options.title = widen(config.title);
    options.logical_width = config.width;
    options.logical_height = config.height;
    options.resizable = config.resizable;
    options.maximizable = config.maximizable;
    options.minimizable = config.minimizable;
    options.decorations = config.decorations;
    options.shadow = config.shadow;
    options.visible = config.visible;
    options.focused = config.focused;
    options.skip_taskbar = config.skip_taskbar;
    options.always_on_top = config.always_on_top;
    auto window = MainWindow::create(options);
    if (!window) return failed(startup_failure(window.error()));
    running.window = std::move(window.value());

    // Workers may outlive the shell (an update download at close) and post to it: never freed.
    auto& tasks = *new MainThreadTasks();
    running.window_controls.emplace(*running.window);
    const ShellPorts ports{*running.window_controls, running.opener, tasks};
    std::map<std::string, BuiltinHandler> updater;
    if (running.builder.has_updater()) updater = updater_commands(running.context.updater);
    running.router.emplace(running.context, kAppOrigin, running.builder, ports, std::move(updater));

    running.session.emplace(running.context, *running.window, *running.router, running.opener, tasks, *running.loader, version.value(),
                          *data_folder);
    running.session->start();

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (auto ended = running.session->failure()) return failed(std::move(*ended));
    running.session->detach();
    return static_cast<int>(msg.wParam);
}

}  // namespace marivane::shell
