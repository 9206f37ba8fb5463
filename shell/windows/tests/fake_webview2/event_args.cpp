/*
 * Builds the argument objects that event handlers receive, and the request and response objects
 * reached through them. create_args picks a vtable by event name; property values sit in the Args
 * maps under the property's name, where the host's getters and setters meet the code that fires
 * the event. Calls are recorded as they arrive. A deferral keeps its Args alive after the handler
 * returns, until Complete drops that reference and runs the stored continuation.
 */
#include "event_args.h"

#include "runtime_log.h"

namespace fake_webview2 {
namespace {

const char* const kTexts[] = {"Uri", "Source", "WebMessageAsJson", "Message", "DefaultText", "ResultText", "ResultFilePath", "Method", "WebMessage"};
const char* const kNumbers[] = {"Kind", "State", "VirtualKey", "KeyEventLParam", "ResourceContext",
                                "ProcessFailedKind", "PermissionKind", "KeyEventKind"};
const char* const kFlags[] = {"Cancel", "Handled", "IsUserInitiated", "IsRedirected"};
// Each enumerator is an index into the name table above it, so both must keep the same order.
// kJson is 2 and selects "WebMessageAsJson"; a name inserted in one place only would shift the
// later properties onto the wrong entries.
enum { kUri, kSource, kJson, kMessage, kDefaultText, kResultText, kResultFilePath, kMethod, kWebMessage };
enum { kKind, kState, kVirtualKey, kLParam, kResourceContext, kProcessFailedKind, kPermissionKind, kKeyEventKind };
enum { kCancel, kHandled, kUserInitiated, kRedirected };

// The prefix comes from the object's interface, so the same getter logs under a different name for
// each kind of event, such as "ICoreWebView2NewWindowRequestedEventArgs.get_Uri".
std::string who(Object* self, const char* method) { return std::string(self->iface->name) + "." + method; }

// One instance serves one property: get_text<kUri> logs get_Uri and reads texts["Uri"]. A property
// that was not set reads as an empty string, and the host gets a CoTaskMemAlloc copy which it has
// to free.
template <int T>
HRESULT STDMETHODCALLTYPE get_text(Args* self, LPWSTR* out) {
    record_call(who(self, "get_") + kTexts[T]);
    if (!out) return E_POINTER;
    *out = co_task_text(self->texts[kTexts[T]]);
    return S_OK;
}

template <int T>
HRESULT STDMETHODCALLTYPE put_text(Args* self, LPCWSTR value) {
    // A null value is stored as empty text, since a std::wstring can't be assigned from null.
    self->texts[kTexts[T]] = value ? value : L"";
    record_call(who(self, "put_") + kTexts[T] + "(" + narrow(value) + ")");
    return S_OK;
}

// Reads an entry of its own rather than decoding WebMessageAsJson, so an event needs both texts
// set if the host may ask for either.
HRESULT STDMETHODCALLTYPE try_get_string(Args* self, LPWSTR* out) {
    record_call(who(self, "TryGetWebMessageAsString"));
    if (!out) return E_POINTER;
    *out = co_task_text(self->texts["WebMessage"]);
    return S_OK;
}

// The enum and integer properties share this 32-bit getter, whatever type the real interface
// declares for them. An entry that was not set reads as 0.
template <int N>
HRESULT STDMETHODCALLTYPE get_number(Args* self, INT32* out) {
    record_call(who(self, "get_") + kNumbers[N]);
    if (!out) return E_POINTER;
    *out = static_cast<INT32>(self->numbers[kNumbers[N]]);
    return S_OK;
}

template <int N>
HRESULT STDMETHODCALLTYPE put_number(Args* self, INT32 value) {
    record_call(who(self, "put_") + kNumbers[N] + "(" + std::to_string(value) + ")");
    self->numbers[kNumbers[N]] = value;
    return S_OK;
}

template <int F>
HRESULT STDMETHODCALLTYPE get_flag(Args* self, BOOL* out) {
    record_call(who(self, "get_") + kFlags[F]);
    if (!out) return E_POINTER;
    *out = self->flags[kFlags[F]] ? TRUE : FALSE;
    return S_OK;
}

// Any nonzero BOOL counts as true, while the log keeps the raw number: a value of 2 is recorded as
// "(2)" and read back as TRUE.
template <int F>
HRESULT STDMETHODCALLTYPE put_flag(Args* self, BOOL value) {
    record_call(who(self, "put_") + kFlags[F] + "(" + std::to_string(value) + ")");
    self->flags[kFlags[F]] = value != FALSE;
    return S_OK;
}

// The host hands a window of its own for the new page: a second view, which the agent never opens.
HRESULT STDMETHODCALLTYPE put_new_window(Args* self, IUnknown* view) {
    record_call(who(self, "put_NewWindow"));
    // Only the fact that a view was given is kept. No reference is taken, so the view's lifetime
    // stays with the host.
    self->flags["NewWindow"] = view != nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_new_window(Args* self, IUnknown** out) {
    record_call(who(self, "get_NewWindow"));
    if (out) *out = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE accept(Args* self) {
    record_call(who(self, "Accept"));
    self->flags["Accepted"] = true;
    return S_OK;
}

// From GetDeferral until Complete, args is a counted reference to the event. Null means the
// deferral has already been completed.
struct Deferral : Object {
    Args* args = nullptr;
};

HRESULT STDMETHODCALLTYPE complete(Deferral* self) {
    record_call("ICoreWebView2Deferral.Complete");
    Args* args = self->args;
    if (!args) {
        rule_broken("a deferral was completed twice");
        return E_UNEXPECTED;
    }
    // Cleared before the continuation runs, so a further Complete from inside it is reported as a
    // second one instead of releasing args twice.
    self->args = nullptr;
    args->deferral_completed = true;
    // The continuation is moved out first because the release below may destroy args, and the
    // function stored in it along with it.
    auto then = std::move(args->on_deferral_completed);
    release(args);
    // Runs synchronously inside the host's Complete call, on the host's thread.
    if (then) then();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_deferral(Args* self, Object** out) {
    record_call(who(self, "GetDeferral"));
    if (!out) return E_POINTER;
    if (self->deferral_taken) rule_broken("a second deferral was taken for one event");
    // Built on the first call and shared by all later deferrals.
    static void* const* vtbl = build_vtable("ICoreWebView2Deferral", kUnknownSlots, {{"Complete", reinterpret_cast<void*>(&complete)}});
    auto* d = create_object<Deferral>("ICoreWebView2Deferral", vtbl);
    // This reference lets the event outlive its handler; complete gives it back.
    add_ref(self);
    d->args = self;
    self->deferral_taken = true;
    *out = d;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_request(Args* self, Object** out) {
    record_call(who(self, "get_Request"));
    if (!out) return E_POINTER;
    *out = self->request;
    // The caller receives a reference of its own, as COM getters require. Without a request it
    // gets null and S_OK.
    if (self->request) add_ref(self->request);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_response(Args* self, Object** out) {
    record_call(who(self, "get_Response"));
    if (!out) return E_POINTER;
    *out = self->response;
    if (self->response) add_ref(self->response);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_response(Args* self, Object* response) {
    record_call(who(self, "put_Response"));
    // Interfaces are compared by address, which works because create_object stored the entry that
    // interface_named returns for the same name. A null response passes and clears the one set
    // before.
    if (response && response->iface != &interface_named("ICoreWebView2WebResourceResponse")) {
        rule_broken("put_Response was given an object the runtime did not create");
        return E_INVALIDARG;
    }
    // Adding before releasing matters when the host puts the same response again: a count of 1
    // goes to 2 and back to 1, where the other order would destroy the object in between.
    if (response) add_ref(response);
    if (self->response) release(self->response);
    self->response = response;
    return S_OK;
}

// Returns the vtable for an event and writes the interface name into iface for the caller.
// "DownloadStarting" becomes "ICoreWebView2DownloadStartingEventArgs". Tables are cached by
// interface name in a map without a lock, so calls must not overlap on different threads.
void* const* vtable_for(const std::string& event, std::string& iface) {
    iface = "ICoreWebView2" + event + "EventArgs";
    // Frame navigations share the top-level event's interface. The name formed above has no branch
    // below and would end in fatal.
    if (event == "FrameNavigationStarting") iface = "ICoreWebView2NavigationStartingEventArgs";
    static std::map<std::string, void* const*> built;
    if (auto it = built.find(iface); it != built.end()) return it->second;
    // fn erases the function's type, so the compiler can't check a binding: each signature must
    // match the interface method it is named after.
    std::vector<Binding> methods;
    if (iface == "ICoreWebView2NavigationStartingEventArgs") {
        methods = {{"get_Uri", fn(&get_text<kUri>)}, {"get_IsUserInitiated", fn(&get_flag<kUserInitiated>)},
                   {"get_IsRedirected", fn(&get_flag<kRedirected>)}, {"get_Cancel", fn(&get_flag<kCancel>)},
                   {"put_Cancel", fn(&put_flag<kCancel>)}};
    } else if (iface == "ICoreWebView2WebResourceRequestedEventArgs") {
        methods = {{"get_Request", fn(&get_request)}, {"get_Response", fn(&get_response)},
                   {"put_Response", fn(&put_response)}, {"GetDeferral", fn(&get_deferral)},
                   {"get_ResourceContext", fn(&get_number<kResourceContext>)}};
    } else if (iface == "ICoreWebView2WebMessageReceivedEventArgs") {
        methods = {{"get_Source", fn(&get_text<kSource>)}, {"get_WebMessageAsJson", fn(&get_text<kJson>)},
                   {"TryGetWebMessageAsString", fn(&try_get_string)}};
    } else if (iface == "ICoreWebView2NewWindowRequestedEventArgs") {
        methods = {{"get_Uri", fn(&get_text<kUri>)}, {"put_NewWindow", fn(&put_new_window)},
                   {"get_NewWindow", fn(&get_new_window)}, {"put_Handled", fn(&put_flag<kHandled>)},
                   {"get_Handled", fn(&get_flag<kHandled>)}, {"get_IsUserInitiated", fn(&get_flag<kUserInitiated>)},
                   {"GetDeferral", fn(&get_deferral)}};
    } else if (iface == "ICoreWebView2ProcessFailedEventArgs") {
        methods = {{"get_ProcessFailedKind", fn(&get_number<kProcessFailedKind>)}};
    } else if (iface == "ICoreWebView2PermissionRequestedEventArgs") {
        methods = {{"get_Uri", fn(&get_text<kUri>)}, {"get_PermissionKind", fn(&get_number<kPermissionKind>)},
                   {"get_IsUserInitiated", fn(&get_flag<kUserInitiated>)}, {"get_State", fn(&get_number<kState>)},
                   {"put_State", fn(&put_number<kState>)}, {"GetDeferral", fn(&get_deferral)}};
    } else if (iface == "ICoreWebView2ScriptDialogOpeningEventArgs") {
        methods = {{"get_Uri", fn(&get_text<kUri>)}, {"get_Kind", fn(&get_number<kKind>)},
                   {"get_Message", fn(&get_text<kMessage>)}, {"Accept", fn(&accept)},
                   {"get_DefaultText", fn(&get_text<kDefaultText>)}, {"get_ResultText", fn(&get_text<kResultText>)},
                   {"put_ResultText", fn(&put_text<kResultText>)}, {"GetDeferral", fn(&get_deferral)}};
    } else if (iface == "ICoreWebView2DownloadStartingEventArgs") {
        methods = {{"get_Cancel", fn(&get_flag<kCancel>)}, {"put_Cancel", fn(&put_flag<kCancel>)},
                   {"get_ResultFilePath", fn(&get_text<kResultFilePath>)},
                   {"put_ResultFilePath", fn(&put_text<kResultFilePath>)}, {"get_Handled", fn(&get_flag<kHandled>)},
                   {"put_Handled", fn(&put_flag<kHandled>)}, {"GetDeferral", fn(&get_deferral)}};
    } else if (iface == "ICoreWebView2AcceleratorKeyPressedEventArgs") {
        methods = {{"get_KeyEventKind", fn(&get_number<kKeyEventKind>)}, {"get_VirtualKey", fn(&get_number<kVirtualKey>)},
                   {"get_KeyEventLParam", fn(&get_number<kLParam>)}, {"get_Handled", fn(&get_flag<kHandled>)},
                   {"put_Handled", fn(&put_flag<kHandled>)}};
    } else {
        fatal("no argument object for event " + event);
    }
    return built[iface] = build_vtable(iface.c_str(), kUnknownSlots, std::move(methods));
}

// The host can only read a request: its vtable binds getters and no setters.
struct Request : Object {
    std::wstring uri, method;
};

HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* out) {
    record_call("ICoreWebView2WebResourceRequest.get_Uri");
    *out = co_task_text(self->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE request_method(Request* self, LPWSTR* out) {
    record_call("ICoreWebView2WebResourceRequest.get_Method");
    *out = co_task_text(self->method);
    return S_OK;
}

// A null stream with S_OK says that the request has no body, whatever its method.
HRESULT STDMETHODCALLTYPE request_content(Request*, IStream** out) {
    record_call("ICoreWebView2WebResourceRequest.get_Content");
    *out = nullptr;
    return S_OK;
}

// Status and reason are the parts of a response the host can read back; content and headers have
// no getter bound and stay in the object's fields.
HRESULT STDMETHODCALLTYPE response_status(Response* self, int* out) {
    record_call("ICoreWebView2WebResourceResponse.get_StatusCode");
    *out = self->status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_reason(Response* self, LPWSTR* out) {
    record_call("ICoreWebView2WebResourceResponse.get_ReasonPhrase");
    *out = co_task_text(self->reason);
    return S_OK;
}

}  // namespace

// The caller owns the one reference and fills in the properties before firing. vtable_for has to
// run first, because it also sets the interface name that create_object looks up.
Args* create_args(const std::string& event) {
    std::string iface;
    void* const* vtbl = vtable_for(event, iface);
    return create_object<Args>(iface.c_str(), vtbl);
}

// Both strings are copied, so the request does not depend on the caller's buffers.
Object* create_request(const std::wstring& uri, const std::wstring& method) {
    static void* const* vtbl = build_vtable("ICoreWebView2WebResourceRequest", kUnknownSlots,
                                            {{"get_Uri", fn(&request_uri)}, {"get_Method", fn(&request_method)},
                                             {"get_Content", fn(&request_content)}});
    auto* r = create_object<Request>("ICoreWebView2WebResourceRequest", vtbl);
    r->uri = uri;
    r->method = method;
    return r;
}

Response* create_response(IStream* content, int status, const wchar_t* reason, const wchar_t* headers) {
    static void* const* vtbl = build_vtable("ICoreWebView2WebResourceResponse", kUnknownSlots,
                                            {{"get_StatusCode", fn(&response_status)},
                                             {"get_ReasonPhrase", fn(&response_reason)}});
    auto* r = create_object<Response>("ICoreWebView2WebResourceResponse", vtbl);
    // HostRef takes its own reference to the stream and drops it when the response is destroyed;
    // the caller's reference is untouched. A null stream is accepted and stays null.
    r->content = HostRef(content);
    r->status = status;
    // Null reason or headers become empty strings, so later readers need no null check.
    r->reason = reason ? reason : L"";
    r->headers = headers ? headers : L"";
    return r;
}


}  // namespace fake_webview2
