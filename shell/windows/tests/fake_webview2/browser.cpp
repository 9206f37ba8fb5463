/*
 * Plays the browser side of WebView2 inside the test process: COM objects whose methods record the
 * host's calls, report broken rules and keep their state in the one Browser that browser()
 * returns. The environment creates the controller, which brings the web view and settings with it,
 * and host handlers are stored by event name and token. A page load runs from navigate through the
 * NavigationStarting handlers to request_resource and the WebResourceRequested handlers.
 * Completions are posted instead of running inside the host's call. After close_browser has
 * dropped handlers and objects, reset_browser clears the page state for a new controller.
 */
#include "browser.h"

#include <eventtoken.h>

#include <thread>

#include "main_thread.h"
#include "runtime_log.h"

namespace fake_webview2 {
namespace {

// The hook is tested again inside the posted task, because it may have been cleared between
// posting and running.
void changed() {
    if (browser().on_change) post([] {
        if (browser().on_change) browser().on_change();
    });
}

// A call on the controller or web view after the controller was closed: the real runtime
// answers such calls with an error, and a host that makes them is holding a dead view.
void check_open(const std::string& call) {
    // Recorded first, so the call is in the sequence even when it breaks a rule.
    record_call(call);
    // Closed outranks a process exit, so one call reports one breach. The exemption compares the
    // whole text, so ct_close must pass its name without arguments.
    if (browser().closed) rule_broken(call + " after the controller was closed");
    else if (browser().process_exited && call != "ICoreWebView2Controller.Close")
        rule_broken(call + " after the browser process exited (only the controller's Close is left)");
}

struct EventInfo {
    const char* event;
    const char* handler_iface;
};
// The position of a row is the template argument of add_event and remove_event: 0 to 8 are bound
// in create_webview and 9 in create_controller. Moving a row without changing those numbers would
// bind a slot to the wrong event.
const EventInfo kEvents[] = {
    {"NavigationStarting", "ICoreWebView2NavigationStartingEventHandler"},
    {"FrameNavigationStarting", "ICoreWebView2NavigationStartingEventHandler"},
    {"ScriptDialogOpening", "ICoreWebView2ScriptDialogOpeningEventHandler"},
    {"PermissionRequested", "ICoreWebView2PermissionRequestedEventHandler"},
    {"ProcessFailed", "ICoreWebView2ProcessFailedEventHandler"},
    {"WebMessageReceived", "ICoreWebView2WebMessageReceivedEventHandler"},
    {"NewWindowRequested", "ICoreWebView2NewWindowRequestedEventHandler"},
    {"WebResourceRequested", "ICoreWebView2WebResourceRequestedEventHandler"},
    {"DownloadStarting", "ICoreWebView2DownloadStartingEventHandler"},
    {"AcceleratorKeyPressed", "ICoreWebView2AcceleratorKeyPressedEventHandler"},
};

const char* handler_iface_of(const std::string& event) {
    for (const auto& e : kEvents)
        if (event == e.event) return e.handler_iface;
    fatal("unknown event " + event);
}

// The handler must answer its own IID: a host that declared it with another one would be
// called through the wrong interface by the real runtime's own checks.
bool handler_answers(IUnknown* handler, const char* iface) {
    // A null handler is refused without being reported as a broken rule; callers that allow null
    // test for it first.
    if (!handler) return false;
    IUnknown* out = nullptr;
    const HRESULT hr = handler->QueryInterface(interface_named(iface).iid, reinterpret_cast<void**>(&out));
    if (FAILED(hr) || !out) {
        rule_broken(std::string("the host's handler does not answer ") + iface);
        return false;
    }
    // QueryInterface added a reference that was needed only for the check.
    out->Release();
    return true;
}

// Registers a handler for row E of kEvents. The call is recorded under the interface that declares
// the method, so add_NavigationStarting on the ICoreWebView2_4 object appears as ICoreWebView2's.
// Tokens come from one counter shared by all events, so no two registrations have the same token.
template <int E>
HRESULT STDMETHODCALLTYPE add_event(Object* self, IUnknown* handler, EventRegistrationToken* token) {
    const auto& info = kEvents[E];
    const std::string method = std::string("add_") + info.event;
    check_open(std::string(declaring_interface(*self->iface, method)) + "." + method);
    if (!handler || !token) return E_POINTER;
    if (!handler_answers(handler, info.handler_iface)) return E_NOINTERFACE;
    token->value = browser().next_token++;
    browser().handlers[info.event][token->value] = HostRef(handler);
    return S_OK;
}

// Uses record_call and not check_open, so a host may unregister after the close without breaking a
// rule. A token that is not registered erases nothing and still gives S_OK.
template <int E>
HRESULT STDMETHODCALLTYPE remove_event(Object* self, EventRegistrationToken token) {
    const auto& info = kEvents[E];
    const std::string method = std::string("remove_") + info.event;
    record_call(std::string(declaring_interface(*self->iface, method)) + "." + method);
    browser().handlers[info.event].erase(token.value);
    return S_OK;
}

// Settings: every switch the host may set, each with the runtime's default (on).
const char* const kSwitches[] = {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
                                 "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
                                 "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
                                 "AreBrowserAcceleratorKeysEnabled"};

template <int S>
HRESULT STDMETHODCALLTYPE get_switch(Object*, BOOL* out) {
    check_open(std::string("ICoreWebView2Settings.get_") + kSwitches[S]);
    if (!out) return E_POINTER;
    *out = browser().settings_values[kSwitches[S]] ? TRUE : FALSE;
    return S_OK;
}

// The record shows the number as passed, while the stored value is only on or off: 2 is recorded
// as (2) and reads back as TRUE.
template <int S>
HRESULT STDMETHODCALLTYPE put_switch(Object*, BOOL value) {
    check_open(std::string("ICoreWebView2Settings.put_") + kSwitches[S] + "(" + std::to_string(value) + ")");
    browser().settings_values[kSwitches[S]] = value != FALSE;
    return S_OK;
}


// The vtable is built once and shared, but the switches are set back to on at each call, so
// settings made for a later controller do not inherit what the host chose earlier.
Object* create_settings() {
    static void* const* vtbl = [] {
        std::vector<Binding> m;
        static std::vector<std::string> names;
        auto add = [&](const std::string& name, void* f) {
            names.push_back(name);
            m.push_back({nullptr, f});
        };
// The index is a template argument and must be a constant, which a loop variable is not; hence one
// SWITCH per entry of kSwitches.
#define SWITCH(i) add(std::string("get_") + kSwitches[i], fn(&get_switch<i>)), add(std::string("put_") + kSwitches[i], fn(&put_switch<i>))
        SWITCH(0); SWITCH(1); SWITCH(2); SWITCH(3); SWITCH(4); SWITCH(5); SWITCH(6); SWITCH(7); SWITCH(8); SWITCH(9);
#undef SWITCH
        // A Binding holds a bare pointer, and names may move its strings while it grows. The
        // pointers are therefore taken only after the last name is in.
        for (size_t i = 0; i < m.size(); ++i) m[i].first = names[i].c_str();
        return build_vtable("ICoreWebView2Settings3", kUnknownSlots, m);
    }();
    for (const char* s : kSwitches) browser().settings_values[s] = true;
    return create_object<Object>("ICoreWebView2Settings3", vtbl);
}

// ---- the web view

HRESULT STDMETHODCALLTYPE wv_get_settings(Object*, Object** out) {
    check_open("ICoreWebView2.get_Settings");
    if (!out) return E_POINTER;
    // By COM's rule the reference handed out belongs to the caller, so it is added on top of the
    // one Browser keeps.
    add_ref(browser().settings);
    *out = browser().settings;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE wv_get_source(Object*, LPWSTR* out) {
    check_open("ICoreWebView2.get_Source");
    *out = co_task_text(browser().source);
    return S_OK;
}

// Only status 200 counts as a page load. Cancelled and failed navigations are logged, and all
// three outcomes announce a change, so whoever waits on the hook also wakes on failure.
void load_page(const std::wstring& uri) {
    navigate(uri, [uri](bool cancelled, Loaded page) {
        if (cancelled) {
            log_line("navigation to " + narrow(uri.c_str()) + " was cancelled");
        } else if (page.status == 200) {
            ++browser().page_loads;
            log_line("page loaded: " + narrow(uri.c_str()));
        } else {
            log_line("page failed to load: " + narrow(uri.c_str()) + " (status " + std::to_string(page.status) + ")");
        }
        changed();
    });
}

HRESULT STDMETHODCALLTYPE wv_navigate(Object*, LPCWSTR uri) {
    check_open("ICoreWebView2.Navigate(" + narrow(uri) + ")");
    if (!uri) return E_INVALIDARG;
    if (browser().document_scripts.empty()) log_line("note: navigating before any document script was added");
    // Copied because the host's string need only live until this call returns, and the load runs
    // later.
    const std::wstring target = uri;
    post([target] { load_page(target); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE wv_reload(Object*) {
    check_open("ICoreWebView2.Reload");
    ++browser().reloads;
    // The address is taken at the time of the call, so a navigation that finishes before the
    // posted load does not redirect the reload. The reload is counted now, the page load only when
    // it succeeds.
    const std::wstring target = browser().source;
    post([target] { load_page(target); });
    changed();
    return S_OK;
}

// Records the call only; loads already posted still run.
HRESULT STDMETHODCALLTYPE wv_stop(Object*) {
    check_open("ICoreWebView2.Stop");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE wv_add_script(Object*, LPCWSTR script, IUnknown* handler) {
    check_open("ICoreWebView2.AddScriptToExecuteOnDocumentCreated");
    if (!script) return E_INVALIDARG;
    browser().document_scripts.push_back(script);
    // Ids follow the number of scripts held, so the first is script-1, and numbering starts again
    // after reset_browser.
    const std::wstring id = L"script-" + std::to_wstring(browser().document_scripts.size());
    HostRef h(handler);
    if (handler && !handler_answers(handler, "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler"))
        return E_NOINTERFACE;
    // The task holds its own reference to the handler and its own copy of the id, so both outlive
    // this call. A null handler is allowed and simply gets no completion.
    post([h, id] {
        if (h.get()) call_method(h.get(), "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", "Invoke", S_OK, id.c_str());
    });
    return S_OK;
}

// No script is run: whatever the text, the handler receives success and the JSON text null.
HRESULT STDMETHODCALLTYPE wv_execute_script(Object*, LPCWSTR, IUnknown* handler) {
    check_open("ICoreWebView2.ExecuteScript");
    HostRef h(handler);
    post([h] {
        if (h.get()) call_method(h.get(), "ICoreWebView2ExecuteScriptCompletedHandler", "Invoke", S_OK, L"null");
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE wv_post_string(Object*, LPCWSTR text) {
    check_open("ICoreWebView2.PostWebMessageAsString");
    // The switch is on once create_settings has run. After reset_browser has cleared the map, a
    // missing entry reads as off until new settings exist.
    if (!browser().settings_values["IsWebMessageEnabled"]) return E_UNEXPECTED;
    browser().replies.push_back(narrow(text));
    changed();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE wv_post_json(Object*, LPCWSTR json) {
    check_open("ICoreWebView2.PostWebMessageAsJson");
    browser().replies.push_back(narrow(json));
    changed();
    return S_OK;
}

// The context number appears in the record but is not stored, so request_resource matches on the
// address alone.
HRESULT STDMETHODCALLTYPE wv_add_filter(Object*, LPCWSTR uri, INT32 context) {
    check_open("ICoreWebView2.AddWebResourceRequestedFilter(" + narrow(uri) + ", " + std::to_string(context) + ")");
    if (!uri) return E_INVALIDARG;
    browser().resource_filters.push_back(uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE wv_remove_filter(Object*, LPCWSTR uri, INT32) {
    check_open("ICoreWebView2.RemoveWebResourceRequestedFilter(" + narrow(uri) + ")");
    // Removes every equal entry, so a filter added twice is gone after one call.
    std::erase(browser().resource_filters, std::wstring(uri ? uri : L""));
    return S_OK;
}

// The fake has no browser process of its own, so the host is given the id of the process it runs
// in.
HRESULT STDMETHODCALLTYPE wv_process_id(Object*, UINT32* out) {
    check_open("ICoreWebView2.get_BrowserProcessId");
    *out = GetCurrentProcessId();
    return S_OK;
}

// Builds the vtable on the first call and shares it between later web views. Methods are bound by
// name, so the order of this list is free, but each add_event and remove_event number must be the
// row of that event in kEvents. A method not listed here stays a trap.
Object* create_webview() {
    static void* const* vtbl = build_vtable(
        "ICoreWebView2_4", kUnknownSlots,
        {{"get_Settings", fn(&wv_get_settings)},
         {"get_Source", fn(&wv_get_source)},
         {"Navigate", fn(&wv_navigate)},
         {"add_NavigationStarting", fn(&add_event<0>)},
         {"remove_NavigationStarting", fn(&remove_event<0>)},
         {"add_FrameNavigationStarting", fn(&add_event<1>)},
         {"remove_FrameNavigationStarting", fn(&remove_event<1>)},
         {"add_ScriptDialogOpening", fn(&add_event<2>)},
         {"remove_ScriptDialogOpening", fn(&remove_event<2>)},
         {"add_PermissionRequested", fn(&add_event<3>)},
         {"remove_PermissionRequested", fn(&remove_event<3>)},
         {"add_ProcessFailed", fn(&add_event<4>)},
         {"remove_ProcessFailed", fn(&remove_event<4>)},
         {"AddScriptToExecuteOnDocumentCreated", fn(&wv_add_script)},
         {"ExecuteScript", fn(&wv_execute_script)},
         {"Reload", fn(&wv_reload)},
         {"PostWebMessageAsJson", fn(&wv_post_json)},
         {"PostWebMessageAsString", fn(&wv_post_string)},
         {"add_WebMessageReceived", fn(&add_event<5>)},
         {"remove_WebMessageReceived", fn(&remove_event<5>)},
         {"get_BrowserProcessId", fn(&wv_process_id)},
         {"Stop", fn(&wv_stop)},
         {"add_NewWindowRequested", fn(&add_event<6>)},
         {"remove_NewWindowRequested", fn(&remove_event<6>)},
         {"add_WebResourceRequested", fn(&add_event<7>)},
         {"remove_WebResourceRequested", fn(&remove_event<7>)},
         {"AddWebResourceRequestedFilter", fn(&wv_add_filter)},
         {"RemoveWebResourceRequestedFilter", fn(&wv_remove_filter)},
         {"add_DownloadStarting", fn(&add_event<8>)},
         {"remove_DownloadStarting", fn(&remove_event<8>)}});
    return create_object<Object>("ICoreWebView2_4", vtbl);
}

// ---- the controller

double g_zoom = 1.0;

HRESULT STDMETHODCALLTYPE ct_get_visible(Object*, BOOL* out) {
    check_open("ICoreWebView2Controller.get_IsVisible");
    *out = browser().view_visible;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_put_visible(Object*, BOOL v) {
    check_open("ICoreWebView2Controller.put_IsVisible(" + std::to_string(v) + ")");
    browser().view_visible = v != FALSE;
    // Counts calls that hide the view, including one made while it is already hidden.
    if (!v) ++browser().times_hidden;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_get_bounds(Object*, RECT* out) {
    check_open("ICoreWebView2Controller.get_Bounds");
    *out = browser().view_bounds;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_put_bounds(Object*, RECT r) {
    // The four numbers are edges, not a size: left, top, right, bottom.
    check_open("ICoreWebView2Controller.put_Bounds(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom) + ")");
    browser().view_bounds = r;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_get_zoom(Object*, double* out) {
    check_open("ICoreWebView2Controller.get_ZoomFactor");
    *out = g_zoom;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_put_zoom(Object*, double z) {
    check_open("ICoreWebView2Controller.put_ZoomFactor");
    g_zoom = z;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_move_focus(Object*, INT32 reason) {
    check_open("ICoreWebView2Controller.MoveFocus(" + std::to_string(reason) + ")");
    ++browser().focus_moves;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_notify_moved(Object*) {
    // Called at every move of the window: recorded in the log only, not in the call sequence,
    // which must not depend on how the window manager placed the window.
    if (!on_ui_thread()) rule_broken("NotifyParentWindowPositionChanged called off the UI thread");
    // Tested here directly because check_open would also record the call.
    if (browser().closed) rule_broken("NotifyParentWindowPositionChanged after the controller was closed");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_get_parent(Object*, HWND* out) {
    check_open("ICoreWebView2Controller.get_ParentWindow");
    *out = browser().parent;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_get_webview(Object*, Object** out) {
    check_open("ICoreWebView2Controller.get_CoreWebView2");
    if (!out) return E_POINTER;
    add_ref(browser().webview);
    *out = browser().webview;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ct_close(Object*) {
    check_open("ICoreWebView2Controller.Close");
    log_line("controller closed");
    // This may release the last reference to the controller the call came in on, so nothing after
    // it touches the object.
    close_browser();
    // Moved out before it is called, so the callback can set a new on_closed without replacing the
    // function that is running.
    if (auto closed = std::move(browser().on_closed)) closed();
    return S_OK;
}

Object* create_controller() {
    static void* const* vtbl = build_vtable(
        "ICoreWebView2Controller", kUnknownSlots,
        {{"get_IsVisible", fn(&ct_get_visible)},
         {"put_IsVisible", fn(&ct_put_visible)},
         {"get_Bounds", fn(&ct_get_bounds)},
         {"put_Bounds", fn(&ct_put_bounds)},
         {"get_ZoomFactor", fn(&ct_get_zoom)},
         {"put_ZoomFactor", fn(&ct_put_zoom)},
         {"MoveFocus", fn(&ct_move_focus)},
         {"add_AcceleratorKeyPressed", fn(&add_event<9>)},
         {"remove_AcceleratorKeyPressed", fn(&remove_event<9>)},
         {"get_ParentWindow", fn(&ct_get_parent)},
         {"NotifyParentWindowPositionChanged", fn(&ct_notify_moved)},
         {"Close", fn(&ct_close)},
         {"get_CoreWebView2", fn(&ct_get_webview)}});
    return create_object<Object>("ICoreWebView2Controller", vtbl);
}

// ---- the environment

HRESULT STDMETHODCALLTYPE env_create_controller(Object*, HWND parent, IUnknown* handler) {
    record_call("ICoreWebView2Environment.CreateCoreWebView2Controller");
    // Checked before anything is posted: a refused call returns its error and the handler is never
    // invoked.
    if (!IsWindow(parent)) return E_INVALIDARG;
    if (!handler_answers(handler, "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler")) return E_NOINTERFACE;
    if (browser().controller) rule_broken("a second controller was asked for");
    browser().parent = parent;
    HostRef h(handler);
    // The handler runs after this call has returned, and the HostRef in the task keeps it alive
    // until then.
    post([h] {
        auto& b = browser();
        // The first environment takes controller_result and later ones restart_controller_result,
        // so a test can let the start succeed and the restart fail, or the reverse.
        const HRESULT result = b.environments > 1 ? b.setup.restart_controller_result : b.setup.controller_result;
        Object* controller = nullptr;
        // On failure none of the three objects is made, and the handler gets the error with a null
        // controller.
        if (SUCCEEDED(result)) {
            b.settings = create_settings();
            b.webview = create_webview();
            // Browser keeps the creation reference until close_browser; a host that wants to hold
            // the controller after Invoke adds its own.
            b.controller = controller = create_controller();
        }
        call_method(h.get(), "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "Invoke", result, controller);
        changed();
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE env_create_response(Object*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                              Object** out) {
    record_call("ICoreWebView2Environment.CreateWebResourceResponse(" + std::to_string(status) + ")");
    if (!out) return E_POINTER;
    *out = create_response(content, status, reason, headers);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE env_version(Object*, LPWSTR* out) {
    record_call("ICoreWebView2Environment.get_BrowserVersionString");
    if (!out) return E_POINTER;
    *out = co_task_text(browser().setup.version);
    return S_OK;
}

bool filter_matches(const std::wstring& filter, const std::wstring& uri) {
    const auto star = filter.find(L'*');
    if (star == std::wstring::npos) return filter == uri;
    return uri.compare(0, star, filter, 0, star) == 0;
}

}  // namespace

// Never deleted, so the state is still there for a detached reader thread or an object released
// while the process ends.
Browser& browser() {
    static auto* b = new Browser();
    return *b;
}

// Returns the new object without storing it in Browser, unlike env_create_controller with the
// objects it makes.
Object* create_environment() {
    static void* const* vtbl = build_vtable("ICoreWebView2Environment", kUnknownSlots,
                                            {{"CreateCoreWebView2Controller", fn(&env_create_controller)},
                                             {"CreateWebResourceResponse", fn(&env_create_response)},
                                             {"get_BrowserVersionString", fn(&env_version)}});
    return create_object<Object>("ICoreWebView2Environment", vtbl);
}

// The closed flag is set first, so a call the host makes while its handlers are being released is
// already reported. A second run finds no handlers and null pointers, and releases nothing twice.
void close_browser() {
    auto& b = browser();
    b.closed = true;
    // The map is emptied before the handlers are released: a handler whose destructor calls a
    // remove_ method then works on an empty map and not on one being destroyed.
    auto handlers = std::move(b.handlers);
    b.handlers.clear();
    handlers.clear();
    for (Object** o : {&b.settings, &b.webview, &b.controller, &b.environment})
        if (*o) {
            // Cleared before the release, so code run by the release cannot pick up the dying
            // object.
            Object* p = *o;
            *o = nullptr;
            release(p);
        }
    changed();
}

// Handlers and objects are left alone here, as they belong to close_browser. The token counter and
// the number of environments also carry on, which keeps tokens unique across a restart and lets
// env_create_controller tell a restart from the first start.
void reset_browser() {
    auto& b = browser();
    b.closed = false;
    b.process_exited = false;
    b.settings_values.clear();
    b.resource_filters.clear();
    b.document_scripts.clear();
    b.source.clear();
    b.reloads = 0;
    b.page_loads = 0;
    b.replies.clear();
    b.view_visible = true;  // a new controller starts visible
    b.view_bounds = RECT{};
}

// Calls the event's handlers in token order and posts done after them, or once a deferral is
// completed. With no handler it returns false and done is dropped, so the caller still owns the
// arguments and must finish the work itself.
bool fire(const std::string& event, Object* args_object, std::function<void()> done) {
    auto* args = static_cast<Args*>(args_object);
    auto& registered = browser().handlers[event];
    if (registered.empty()) return false;
    // A copy, because a handler may register or unregister during its call, which would upset a
    // loop over the map itself. The references also keep each handler alive through its Invoke.
    std::vector<HostRef> handlers;
    for (const auto& [token, h] : registered) handlers.push_back(h);
    Object* sender = event == "AcceleratorKeyPressed" ? browser().controller : browser().webview;
    for (const auto& h : handlers) call_method(h.get(), handler_iface_of(event), "Invoke", sender, args);
    // A deferral completed before Invoke returned takes the ordinary path. One still open moves
    // done to its completion, where it is posted too, so done never runs inside the host's call.
    if (args->deferral_taken && !args->deferral_completed) {
        args->on_deferral_completed = [done] { post(done); };
    } else {
        post(done);
    }
    return true;
}

// Asks the host for a resource and passes the outcome to done, which is always posted and never
// called from inside this function. A default Loaded stands for no matching filter, no handler, or
// a handler that set no response.
void request_resource(const std::wstring& uri, std::function<void(Loaded)> done, const std::wstring& method) {
    bool filtered = false;
    for (const auto& f : browser().resource_filters) filtered |= filter_matches(f, uri);
    if (!filtered) {
        post([done] { done(Loaded{}); });
        return;
    }
    Args* args = create_args("WebResourceRequested");
    args->request = create_request(uri, method);
    const bool fired = fire("WebResourceRequested", args, [args, done] {
        if (!args->response) {
            release(args);
            done(Loaded{});
            return;
        }
        auto* response = static_cast<Response*>(args->response);
        Loaded loaded;
        loaded.answered = true;
        loaded.status = response->status;
        loaded.reason = narrow(response->reason.c_str());
        loaded.headers = narrow(response->headers.c_str());
        // The stream is referenced before the arguments are released, since they may hold the last
        // reference to the response and with it the content.
        HostRef stream = response->content;
        release(args);
        // The runtime reads the body on a thread of its own, never the UI thread.
        std::thread([stream, loaded, done]() mutable {
            if (auto* s = static_cast<IStream*>(stream.get())) {
                // Reading goes on until a read fails or returns no bytes, so a short read does not
                // end the body. If reads fill the buffer, 70000 bytes arrive as 65536 and then
                // 4464.
                char buf[65536];
                ULONG n = 0;
                while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n > 0) loaded.body.append(buf, n);
            }
            // Posted back so that done does not run on the reader thread.
            post([stream, loaded, done]() mutable {
                stream.reset();
                done(loaded);
            });
        }).detach();
    });
    // The callback above will not run in this case, so its release of the arguments has to happen
    // here.
    if (!fired) {
        release(args);
        post([done] { done(Loaded{}); });
    }
}

// Asks the NavigationStarting handlers first and requests the page only if none of them cancelled.
// done receives true with an empty result on cancel, otherwise false with the page.
void navigate(const std::wstring& uri, std::function<void(bool, Loaded)> done) {
    Args* args = create_args("NavigationStarting");
    args->texts["Uri"] = uri;
    auto after = [args, uri, done] {
        // Read before the release, which may destroy the arguments.
        const bool cancelled = args->flags["Cancel"];
        release(args);
        if (cancelled) {
            done(true, Loaded{});
            return;
        }
        // Set before the request is answered, so a page that fails to load still becomes the
        // source, while a cancelled navigation leaves the old one in place.
        browser().source = uri;
        request_resource(uri, [done](Loaded page) { done(false, page); });
    };
    // Without handlers the same step is posted directly, so the arguments are released once on
    // either path.
    if (!fire("NavigationStarting", args, after)) post(after);
}

}  // namespace fake_webview2
