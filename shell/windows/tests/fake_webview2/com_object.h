#pragma once
// The stand-in's COM objects: a plain struct whose first member is the vtable pointer the host
// sees, with a reference count, the interface it implements (QueryInterface answers it and its
// bases) and a live-object registry checked when the DLL is unloaded.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "abi_table.h"

namespace fake_webview2 {

struct Object {
    void* const* vtbl = nullptr;
    std::atomic<long> refs{1};
    const Interface* iface = nullptr;
    void (*destroy)(Object*) = nullptr;
};

// IUnknown's three slots for every stand-in object.
extern void* const kUnknownSlots[3];

void track(Object* object);
void untrack(Object* object);
// "ICoreWebView2 (refs 2)" for each object still alive.
std::vector<std::string> live_objects();

// A new object of type T (derived from Object) implementing `iface` with `vtbl`; one reference,
// owned by the caller.
template <class T>
T* create_object(const char* iface, void* const* vtbl) {
    T* o = new T();
    o->vtbl = vtbl;
    o->iface = &interface_named(iface);
    o->destroy = [](Object* p) { delete static_cast<T*>(p); };
    track(o);
    return o;
}

inline void add_ref(Object* o) { ++o->refs; }
void release(Object* o);

// Holds one reference to a COM object of the host (a handler), released on reset or destruction.
class HostRef {
public:
    HostRef() = default;
    explicit HostRef(IUnknown* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    HostRef(const HostRef& o) : HostRef(o.p_) {}
    HostRef& operator=(const HostRef& o) {
        HostRef copy(o);
        std::swap(p_, copy.p_);
        return *this;
    }
    ~HostRef() { reset(); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    IUnknown* get() const { return p_; }

private:
    IUnknown* p_ = nullptr;
};

// Text returned to the host, allocated with CoTaskMemAlloc as the real runtime does.
wchar_t* co_task_text(const std::wstring& text);
std::wstring widen(const std::string& s);
std::string narrow(const wchar_t* s);

// A function as a vtable entry.
template <class F>
void* fn(F f) {
    return reinterpret_cast<void*>(f);
}

}  // namespace fake_webview2
