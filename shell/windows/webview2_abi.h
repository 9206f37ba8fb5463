/*
 * Lets C++ code call the WebView2 engine through hand-declared COM vtables. Creation runs through
 * callbacks: the loader's export hands an environment to its completed handler, the environment
 * creates a controller for a parent window, and the controller gives out the web view. From there
 * the shell can fetch settings, register event handlers and answer events through their args
 * objects. Slot positions, parameter sizes and interface IDs form one binary contract, so a method
 * moved, added or dropped ahead of another changes which engine function a call reaches.
 */
#pragma once
// The WebView2 COM interfaces this shell uses, declared here because no SDK is available to the
// build. Methods are declared in vtable order; slots the shell never calls keep their place with
// an untyped signature and must not be called. tests/webview2_abi_slots_test.cpp checks every
// called method's slot and every IID against the published layout.
#include <windows.h>
#include <objidl.h>
#include <eventtoken.h>

#include <cstdint>

namespace marivane::webview2 {

// Parameters of slots that are never called.
#define MARIVANE_WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name(void*, void*) = 0

// The fixed 32-bit underlying type matches the size the engine reads and writes through these
// parameters. It also makes any 32-bit value legal to hold, so a value without a name here can
// arrive and simply compares unequal to the named ones.
enum WebResourceContext : std::int32_t { kWebResourceContextAll = 0 };
enum MoveFocusReason : std::int32_t { kMoveFocusProgrammatic = 0 };
// After kBrowserProcessExited the web view is closed and has to be created again, while a lost
// render process can be recovered with Reload, so the two need separate treatment.
enum ProcessFailedKind : std::int32_t { kBrowserProcessExited = 0, kRenderProcessExited = 1, kRenderProcessUnresponsive = 2 };
enum PermissionKind : std::int32_t { kPermissionGeolocation = 3 };
enum PermissionState : std::int32_t { kPermissionDefault = 0, kPermissionAllow = 1, kPermissionDeny = 2 };

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Deferral;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;

// Completed and event handlers: implemented by the shell, called by the engine.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Runs once the asynchronous creation has finished. environment is usable only when result is
    // a success, and the handler must take its own reference for it to outlive the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // args is lent for the length of the call, so a handler that needs it later takes its own
    // reference.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
struct ICoreWebView2ScriptDialogOpeningEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // The script's value arrives encoded as JSON, so a string result carries its own quotes and a
    // script without a value gives the text null.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR result_as_json) = 0;
};

// IUnknown takes slots 0 to 2, so CreateCoreWebView2Controller is slot 3,
// CreateWebResourceResponse 4 and get_BrowserVersionString 5. The same count from 3 applies to
// every interface here that derives straight from IUnknown.
struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR headers,
        ICoreWebView2WebResourceResponse** response) = 0;
    // Strings returned through LPWSTR* are allocated with CoTaskMemAlloc and belong to the caller,
    // who frees them with CoTaskMemFree. The other string getters the engine implements follow the
    // same rule.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    MARIVANE_WV2_UNUSED(add_NewBrowserVersionAvailable);
    MARIVANE_WV2_UNUSED(remove_NewBrowserVersionAvailable);
};

struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is relative to the parent's client area and by default in physical pixels. It
    // travels by value, which is why the size of RECT is asserted at the end of the file.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    MARIVANE_WV2_UNUSED(add_ZoomFactorChanged);
    MARIVANE_WV2_UNUSED(remove_ZoomFactorChanged);
    MARIVANE_WV2_UNUSED(SetBoundsAndZoomFactor);
    // Slot 12: three methods from IUnknown, six getters and setters and three placeholders come
    // first. With one placeholder deleted, this call would land in slot 11 and reach
    // SetBoundsAndZoomFactor instead.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    MARIVANE_WV2_UNUSED(add_MoveFocusRequested);
    MARIVANE_WV2_UNUSED(remove_MoveFocusRequested);
    MARIVANE_WV2_UNUSED(add_GotFocus);
    MARIVANE_WV2_UNUSED(remove_GotFocus);
    MARIVANE_WV2_UNUSED(add_LostFocus);
    MARIVANE_WV2_UNUSED(remove_LostFocus);
    MARIVANE_WV2_UNUSED(add_AcceleratorKeyPressed);
    MARIVANE_WV2_UNUSED(remove_AcceleratorKeyPressed);
    MARIVANE_WV2_UNUSED(get_ParentWindow);
    MARIVANE_WV2_UNUSED(put_ParentWindow);
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the web view even while references to it remain, and calls made on it afterwards fail.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

struct ICoreWebView2 : IUnknown {
    // Gives the base settings. ICoreWebView2Settings2 and ICoreWebView2Settings3 are reached from
    // it with QueryInterface, because a plain cast would assume slots that an older runtime may
    // lack.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    MARIVANE_WV2_UNUSED(NavigateToString);
    // The token filled in here is what remove_NavigationStarting asks for, so it has to be kept if
    // the handler is ever to be taken off. The other add and remove pairs work alike.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    MARIVANE_WV2_UNUSED(add_ContentLoading);
    MARIVANE_WV2_UNUSED(remove_ContentLoading);
    MARIVANE_WV2_UNUSED(add_SourceChanged);
    MARIVANE_WV2_UNUSED(remove_SourceChanged);
    MARIVANE_WV2_UNUSED(add_HistoryChanged);
    MARIVANE_WV2_UNUSED(remove_HistoryChanged);
    MARIVANE_WV2_UNUSED(add_NavigationCompleted);
    MARIVANE_WV2_UNUSED(remove_NavigationCompleted);
    // Frame navigations pass NavigationStarting's event args too (same interface).
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    MARIVANE_WV2_UNUSED(add_FrameNavigationCompleted);
    MARIVANE_WV2_UNUSED(remove_FrameNavigationCompleted);
    // Raised only while AreDefaultScriptDialogsEnabled is off; with it on, the engine shows its
    // own dialogs and the handler hears nothing.
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // Applies to documents created after the registration and not to the one already loaded, so it
    // has to finish before the Navigate whose page needs the script.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    MARIVANE_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(
        LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    MARIVANE_WV2_UNUSED(CapturePreview);
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    MARIVANE_WV2_UNUSED(CallDevToolsProtocolMethod);
    MARIVANE_WV2_UNUSED(get_BrowserProcessId);
    MARIVANE_WV2_UNUSED(get_CanGoBack);
    MARIVANE_WV2_UNUSED(get_CanGoForward);
    MARIVANE_WV2_UNUSED(GoBack);
    MARIVANE_WV2_UNUSED(GoForward);
    MARIVANE_WV2_UNUSED(GetDevToolsProtocolEventReceiver);
    MARIVANE_WV2_UNUSED(Stop);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    MARIVANE_WV2_UNUSED(add_DocumentTitleChanged);
    MARIVANE_WV2_UNUSED(remove_DocumentTitleChanged);
    MARIVANE_WV2_UNUSED(get_DocumentTitle);
    MARIVANE_WV2_UNUSED(AddHostObjectToScript);
    MARIVANE_WV2_UNUSED(RemoveHostObjectFromScript);
    MARIVANE_WV2_UNUSED(OpenDevToolsWindow);
    MARIVANE_WV2_UNUSED(add_ContainsFullScreenElementChanged);
    MARIVANE_WV2_UNUSED(remove_ContainsFullScreenElementChanged);
    MARIVANE_WV2_UNUSED(get_ContainsFullScreenElement);
    // Raised only for requests that match a filter, so registering the handler has no effect until
    // AddWebResourceRequestedFilter has been called too.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    MARIVANE_WV2_UNUSED(RemoveWebResourceRequestedFilter);
    // These two fill slots 59 and 60, the last of the base. They have to stay although the shell
    // calls neither, because the slots of the derived versions are counted on from here.
    MARIVANE_WV2_UNUSED(add_WindowCloseRequested);
    MARIVANE_WV2_UNUSED(remove_WindowCloseRequested);
};

// Later versions extend an interface by deriving from it: their own slots follow the base's.
struct ICoreWebView2_2 : ICoreWebView2 {
    MARIVANE_WV2_UNUSED(add_WebResourceResponseReceived);
    MARIVANE_WV2_UNUSED(remove_WebResourceResponseReceived);
    MARIVANE_WV2_UNUSED(NavigateWithWebResourceRequest);
    MARIVANE_WV2_UNUSED(add_DOMContentLoaded);
    MARIVANE_WV2_UNUSED(remove_DOMContentLoaded);
    MARIVANE_WV2_UNUSED(get_CookieManager);
    MARIVANE_WV2_UNUSED(get_Environment);
};

// ICoreWebView2_2 holds slots 61 to 67 and this level 68 to 72, none of them callable. Both are
// needed to carry ICoreWebView2_4 to its right offset.
struct ICoreWebView2_3 : ICoreWebView2_2 {
    MARIVANE_WV2_UNUSED(TrySuspend);
    MARIVANE_WV2_UNUSED(Resume);
    MARIVANE_WV2_UNUSED(get_IsSuspended);
    MARIVANE_WV2_UNUSED(SetVirtualHostNameToFolderMapping);
    MARIVANE_WV2_UNUSED(ClearVirtualHostNameToFolderMapping);
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
    MARIVANE_WV2_UNUSED(add_FrameCreated);
    MARIVANE_WV2_UNUSED(remove_FrameCreated);
    // Slot 75, since the frame pair above takes 73 and 74. The pointer must have been obtained as
    // ICoreWebView2_4 through QueryInterface, which answers E_NOINTERFACE on a runtime too old for
    // it.
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
        ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// Nine switches, each a getter and setter pair, fill slots 3 to 20. A change such as
// IsScriptEnabled applies from the next navigation, so it has to be made before the Navigate it is
// meant for.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    MARIVANE_WV2_UNUSED(get_UserAgent);
    MARIVANE_WV2_UNUSED(put_UserAgent);
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

// Implemented by the shell, read by the loader.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Ownership runs the other way here: the shell's implementation allocates the string with
    // CoTaskMemAlloc and the caller frees it. Each method needs a working body, since the loader
    // and not the shell decides which ones run.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* kind) = 0;
    MARIVANE_WV2_UNUSED(get_IsUserInitiated);
    MARIVANE_WV2_UNUSED(get_State);
    // GetDeferral is not callable here, so the answer has to be set before the handler returns.
    // kPermissionDefault leaves the decision to the engine, which may then ask the user.
    virtual HRESULT STDMETHODCALLTYPE put_State(PermissionState state) = 0;
    MARIVANE_WV2_UNUSED(GetDeferral);
};

// Every slot is a placeholder, so a handler can only receive this object. With Accept never
// called, a confirm gives the page false and a prompt gives it null.
struct ICoreWebView2ScriptDialogOpeningEventArgs : IUnknown {
    MARIVANE_WV2_UNUSED(get_Uri);
    MARIVANE_WV2_UNUSED(get_Kind);
    MARIVANE_WV2_UNUSED(get_Message);
    MARIVANE_WV2_UNUSED(Accept);
    MARIVANE_WV2_UNUSED(get_DefaultText);
    MARIVANE_WV2_UNUSED(get_ResultText);
    MARIVANE_WV2_UNUSED(put_ResultText);
    MARIVANE_WV2_UNUSED(GetDeferral);
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    MARIVANE_WV2_UNUSED(get_DownloadOperation);
    MARIVANE_WV2_UNUSED(get_Cancel);
    // TRUE stops the download. put_Handled is a separate matter: it hides the engine's own
    // download window without stopping the transfer, so a silent refusal takes both calls.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    MARIVANE_WV2_UNUSED(get_ResultFilePath);
    MARIVANE_WV2_UNUSED(put_ResultFilePath);
    MARIVANE_WV2_UNUSED(get_Handled);
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    MARIVANE_WV2_UNUSED(GetDeferral);
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails with E_INVALIDARG when the page posted something other than a string, whereas
    // get_WebMessageAsJson covers both cases and returns a posted string in quotes.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Holds the request open after the handler returns, until Complete is called on the deferral.
    // Without it a response set later comes too late.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    MARIVANE_WV2_UNUSED(put_Uri);
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    MARIVANE_WV2_UNUSED(put_Method);
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    MARIVANE_WV2_UNUSED(put_Content);
    MARIVANE_WV2_UNUSED(get_Headers);
};

struct ICoreWebView2WebResourceResponse : IUnknown {
    MARIVANE_WV2_UNUSED(get_Content);
    MARIVANE_WV2_UNUSED(put_Content);
    MARIVANE_WV2_UNUSED(get_Headers);
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
};

struct ICoreWebView2Deferral : IUnknown {
    // Has to be reached on every path that took a deferral, failures included, or the request
    // stays pending.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    MARIVANE_WV2_UNUSED(get_IsUserInitiated);
    MARIVANE_WV2_UNUSED(get_IsRedirected);
    MARIVANE_WV2_UNUSED(get_RequestHeaders);
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    MARIVANE_WV2_UNUSED(put_NewWindow);
    MARIVANE_WV2_UNUSED(get_NewWindow);
    // TRUE with no window handed to put_NewWindow keeps the engine from opening one itself,
    // leaving the URI to the shell. Nothing here derives from this interface, so its order only
    // has to be right up to this slot, 6.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

#undef MARIVANE_WV2_UNUSED

// Interface IDs, kept in the registry form so that the slot test compares them with the
// published table as text; the GUID is parsed from that text at compile time.
constexpr GUID parse_iid(const char* s) {
    // Takes digits in either case. The text has to be 36 characters in 8-4-4-4-12 form without
    // braces; a shorter one would be read past its end, which the compiler rejects where the
    // result must be constexpr.
    auto hex = [](char c) -> unsigned {
        return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10) : unsigned(c - 'A' + 10);
    };
    // Reads the given number of hex digits starting at position at. For "0319" v goes 0, 3, 49,
    // 793, which is 0x0319.
    auto field = [&](int at, int digits) {
        unsigned long long v = 0;
        for (int i = 0; i < digits; ++i) v = v * 16 + hex(s[at + i]);
        return v;
    };
    GUID g{};
    // The positions skip the dashes at 8, 13, 18 and 23. The text
    // b96d755e-0319-4e92-a296-23436f46a1fc gives Data1 0xb96d755e, Data2 0x0319 and Data3 0x4e92.
    // These three are integers, little-endian in memory, so copying the bytes in text order would
    // give a different GUID.
    g.Data1 = static_cast<unsigned long>(field(0, 8));
    g.Data2 = static_cast<unsigned short>(field(9, 4));
    g.Data3 = static_cast<unsigned short>(field(14, 4));
    // Data4 is eight single bytes in text order. The step from 21 to 24 passes the last dash, so
    // the same example gives a2, 96, 23, 43, 6f, 46, a1, fc.
    const int at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(field(at[i], 2));
    return g;
}

// The primary template has no definition, so asking for the ID of an interface that is not in the
// table fails to compile.
template <class I> struct Iid;
#define MARIVANE_WV2_IID(I, text)                                  \
    template <> struct Iid<I> {                                    \
        static constexpr const char* name = #I;                    \
        static constexpr const char* registry_form = text;         \
        static constexpr GUID value = parse_iid(text);             \
    }
MARIVANE_WV2_IID(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");
MARIVANE_WV2_IID(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
MARIVANE_WV2_IID(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e");
MARIVANE_WV2_IID(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00");
MARIVANE_WV2_IID(ICoreWebView2WebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849");
MARIVANE_WV2_IID(ICoreWebView2WebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a");
MARIVANE_WV2_IID(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5");
MARIVANE_WV2_IID(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9");
MARIVANE_WV2_IID(ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
MARIVANE_WV2_IID(ICoreWebView2NavigationStartingEventArgs, "5b495469-e119-438a-9b18-7604f25f2e49");
MARIVANE_WV2_IID(ICoreWebView2NewWindowRequestedEventArgs, "34acb11c-fc37-4418-9132-f9c21d1eafb9");
MARIVANE_WV2_IID(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
// Handler IDs serve the shell's own QueryInterface implementations, which have to recognise them
// when the engine asks.
MARIVANE_WV2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
MARIVANE_WV2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
MARIVANE_WV2_IID(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2");
MARIVANE_WV2_IID(ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71");
MARIVANE_WV2_IID(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3");
MARIVANE_WV2_IID(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651");
MARIVANE_WV2_IID(ICoreWebView2ProcessFailedEventHandler, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
MARIVANE_WV2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, "b99369f3-9b11-47b5-bc6f-8e7895fcea17");
MARIVANE_WV2_IID(ICoreWebView2ExecuteScriptCompletedHandler, "49511172-cc67-4bca-9923-137112f4c4cc");
// A derived version has an ID of its own. QueryInterface with the base's ID would succeed without
// saying anything about the later slots.
MARIVANE_WV2_IID(ICoreWebView2_2, "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c");
MARIVANE_WV2_IID(ICoreWebView2_3, "a0d6df20-3b92-416d-aa0c-437a9c727857");
MARIVANE_WV2_IID(ICoreWebView2_4, "20d02d59-6df2-42dc-bd06-f98a694b1302");
MARIVANE_WV2_IID(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
MARIVANE_WV2_IID(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba");
MARIVANE_WV2_IID(ICoreWebView2EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
MARIVANE_WV2_IID(ICoreWebView2PermissionRequestedEventArgs, "973ae2ef-ff18-4894-8fb2-3c758f046810");
MARIVANE_WV2_IID(ICoreWebView2PermissionRequestedEventHandler, "15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
MARIVANE_WV2_IID(ICoreWebView2ScriptDialogOpeningEventArgs, "7390bb70-abe0-4843-9529-f143b31b03d6");
MARIVANE_WV2_IID(ICoreWebView2ScriptDialogOpeningEventHandler, "ef381bf9-afa8-4e37-91c4-8ac48524bdfb");
MARIVANE_WV2_IID(ICoreWebView2DownloadStartingEventArgs, "e99bbe21-43e9-4544-a732-282764eafa60");
MARIVANE_WV2_IID(ICoreWebView2DownloadStartingEventHandler, "efedc989-c396-41ca-83f7-07f845a55724");
#undef MARIVANE_WV2_IID

// WebView2Loader.dll's exports.
using CreateEnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using GetAvailableBrowserVersionStringFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// The ABI the declarations above rely on.
static_assert(sizeof(EventRegistrationToken) == 8);
// RECT goes by value into put_Bounds. At 16 bytes the x64 convention passes a pointer to a copy,
// while the 8-byte token above travels in a register, so a different size could alter the call
// itself.
static_assert(sizeof(RECT) == 16);
// BOOL is a 32-bit int and not a C++ bool: the getters write four bytes through BOOL*.
static_assert(sizeof(BOOL) == 4);
static_assert(sizeof(WebResourceContext) == 4 && sizeof(MoveFocusReason) == 4 && sizeof(ProcessFailedKind) == 4);
static_assert(sizeof(PermissionKind) == 4 && sizeof(PermissionState) == 4);
static_assert(sizeof(GUID) == 16);
// With 8-byte pointers a slot's offset is its number times eight, for example 96 for MoveFocus in
// slot 12.
static_assert(sizeof(void*) == 8, "the shell is built for x86-64 only");

}  // namespace marivane::webview2
