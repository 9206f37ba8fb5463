#pragma once
// The stand-in browser: environment, controller, web view and settings objects, the handlers the
// host registered, and the events a script plays into them.
#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com_object.h"
#include "event_args.h"

namespace fake_webview2 {

// What a script sets up before the host starts asking.
struct Setup {
    HRESULT version_result = S_OK;       // GetAvailableCoreWebView2BrowserVersionString
    HRESULT create_result = S_OK;        // CreateCoreWebView2EnvironmentWithOptions, synchronously
    HRESULT environment_result = S_OK;   // handed to the environment's completed handler
    HRESULT controller_result = S_OK;    // handed to the controller's completed handler
    HRESULT restart_controller_result = S_OK;  // ... for the controllers of later environments
    std::wstring version = L"120.0.2210.91";
    bool dismiss_boxes = false;  // a start-up failure's message box is expected: answer it
};

// A response as the page sees it, after its stream was read off the UI thread.
struct Loaded {
    bool answered = false;  // the host put a response (else the runtime would go to the network)
    int status = 0;
    std::string reason;
    std::string headers;
    std::string body;
};

struct Browser {
    Setup setup;
    HWND parent = nullptr;
    Object* environment = nullptr;
    Object* controller = nullptr;
    Object* webview = nullptr;
    Object* settings = nullptr;
    bool closed = false;
    // The script made the browser process exit: the web view is dead until the host closes its
    // controller and asks for a new environment, as the runtime's guidance says.
    bool process_exited = false;
    int environments = 0;           // asked for so far
    std::wstring user_data_folder;  // of the first environment
    std::map<std::string, bool> settings_values;
    std::vector<std::wstring> resource_filters;
    std::vector<std::wstring> document_scripts;
    std::wstring source;
    std::string browser_arguments;  // from the environment options, "<none>" without options
    int reloads = 0;
    int page_loads = 0;
    // The controller's IsVisible and Bounds. A hidden controller tells the runtime to treat
    // the page as hidden (timers slowed, animation frames stopped), whatever the window does.
    bool view_visible = true;
    int times_hidden = 0;
    RECT view_bounds{};
    // MoveFocus calls on the controller: how a host gives the page the keyboard focus.
    int focus_moves = 0;
    // event name -> token -> handler
    std::map<std::string, std::map<long long, HostRef>> handlers;
    long long next_token = 1;
    std::vector<std::string> replies;  // web messages the host posted, in order
    std::function<void()> on_change;    // called after anything a waiting step may look at
    std::function<void()> on_closed;    // called from the controller's Close, synchronously
};

Browser& browser();

// Objects created by the exports.
Object* create_environment();
// Releases everything the browser holds (controller closed, or unload).
void close_browser();
// A new browser process for a second environment: what the old page had is gone.
void reset_browser();

// Plays an event into the handlers of `event`; `done` runs once every handler has returned and
// any deferral taken has been completed. Returns false when no handler is registered.
bool fire(const std::string& event, Object* args, std::function<void()> done);

// Loads `uri` as the engine would for a navigation or a subresource (or a page's fetch with
// another method): WebResourceRequested when a filter matches, then the response's stream read
// on another thread.
void request_resource(const std::wstring& uri, std::function<void(Loaded)> done, const std::wstring& method = L"GET");

// Starts a top-level navigation (NavigationStarting, then the document's request).
void navigate(const std::wstring& uri, std::function<void(bool cancelled, Loaded)> done);

}  // namespace fake_webview2
