/*
 * Wraps a C++ function in a reference-counted COM object, so a lambda can be handed to WebView2 as
 * a handler. The creator receives the first reference, the engine takes its own through AddRef,
 * and the last Release destroys the object together with whatever the lambda captured. The aliases
 * at the end pair each handler interface with the argument types of its Invoke.
 */
#pragma once
// A COM object implementing one WebView2 handler interface by calling a C++ function, so that
// the shell's event and completion handlers can be written as lambdas.
#include <atomic>
#include <functional>
#include <utility>

#include "webview2_abi.h"

namespace marivane::win {

// Args must match the parameters of the interface's Invoke exactly, or the override does not
// compile; webview2::Iid must also supply an id for Interface.
template <class Interface, class... Args>
class Callback final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // Returns the object with one reference, owned by the caller.
    static Interface* create(Function f) { return new Callback(std::move(f)); }

    // The HRESULT goes back to the engine unchanged. The function must deal with its own
    // exceptions, since COM callers expect failure only as an HRESULT.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, webview2::Iid<Interface>::value)) {
            *out = static_cast<Interface*>(this);
            // The pointer handed out carries its own reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ no longer exists after the delete; the atomic
        // decrement lets only one thread see zero.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Private, so objects come from create and live on the heap, as the delete in Release
    // requires.
    explicit Callback(Function f) : f_(std::move(f)) {}
    Function f_;
    // Starts at 1 for the creator: an engine AddRef makes 2, the creator's Release 1, and the
    // engine's Release 0.
    std::atomic<ULONG> refs_{1};
};

namespace wv = webview2;
using EnvironmentCompleted =
    Callback<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, wv::ICoreWebView2Environment*>;
using ControllerCompleted =
    Callback<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, wv::ICoreWebView2Controller*>;
using WebMessageReceived = Callback<wv::ICoreWebView2WebMessageReceivedEventHandler, wv::ICoreWebView2*,
                                    wv::ICoreWebView2WebMessageReceivedEventArgs*>;
using WebResourceRequested = Callback<wv::ICoreWebView2WebResourceRequestedEventHandler, wv::ICoreWebView2*,
                                      wv::ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Callback<wv::ICoreWebView2NavigationStartingEventHandler, wv::ICoreWebView2*,
                                    wv::ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Callback<wv::ICoreWebView2NewWindowRequestedEventHandler, wv::ICoreWebView2*,
                                    wv::ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed =
    Callback<wv::ICoreWebView2ProcessFailedEventHandler, wv::ICoreWebView2*, wv::ICoreWebView2ProcessFailedEventArgs*>;
using PermissionRequested = Callback<wv::ICoreWebView2PermissionRequestedEventHandler, wv::ICoreWebView2*,
                                     wv::ICoreWebView2PermissionRequestedEventArgs*>;
using ScriptDialogOpening = Callback<wv::ICoreWebView2ScriptDialogOpeningEventHandler, wv::ICoreWebView2*,
                                     wv::ICoreWebView2ScriptDialogOpeningEventArgs*>;
using DownloadStarting = Callback<wv::ICoreWebView2DownloadStartingEventHandler, wv::ICoreWebView2*,
                                  wv::ICoreWebView2DownloadStartingEventArgs*>;
using ScriptAdded = Callback<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

}  // namespace marivane::win
