#pragma once
// The interface table generated from the slot table: every interface's IID and the method name
// of each vtable slot, with a trap for every slot. Vtables are built from it by method name, so
// a method lands in the slot the table gives, whatever order the host declares.
#include <windows.h>
#include <objbase.h>

#include <string>
#include <utility>
#include <vector>

namespace fake_webview2 {

struct Interface {
    const char* name;
    const char* base;
    GUID iid;
    const char* iid_text;
    int slot_count;  // IUnknown's three slots included
    const char* const* methods;
    void* const* traps;
};

extern const Interface kInterfaces[];
extern const int kInterfaceCount;

// Logs "UNEXPECTED CALL interface#slot = name"; in strict mode ends the process.
void report_trap(int interface_index, int slot);

template <int I, int S>
HRESULT STDMETHODCALLTYPE trap() {
    report_trap(I, S);
    return E_NOTIMPL;
}

const Interface& interface_named(const std::string& name);
const Interface* interface_with_iid(REFIID iid);
// The slot of `method` in `iface`'s whole vtable (bases included); ends the process if absent.
int slot_of(const Interface& iface, const std::string& method);
// The interface of `iface`'s chain that declares `method` ("ICoreWebView2_4", "add_DownloadStarting"
// -> "ICoreWebView2_4"; "Navigate" -> "ICoreWebView2").
const char* declaring_interface(const Interface& iface, const std::string& method);
// True when `iface` is `other` or derives from it.
bool derives_from(const Interface& iface, const Interface& other);

// A vtable for `iface`: traps everywhere, IUnknown from `unknown`, and each named method bound
// to its function. Lives as long as the process.
using Binding = std::pair<const char*, void*>;
void* const* build_vtable(const char* iface, void* const unknown[3], std::vector<Binding> methods);

// Calls slot `method` of a COM object implemented by the host.
template <class... Args>
HRESULT call_method(IUnknown* object, const char* iface, const char* method, Args... args) {
    const int slot = slot_of(interface_named(iface), method);
    auto* const* vtbl = *reinterpret_cast<void* const* const*>(object);
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
    return reinterpret_cast<Fn>(vtbl[slot])(object, args...);
}

std::string guid_text(REFIID iid);

// Enumeration values of the public header, by enum and short name ("PERMISSION_KIND",
// "GEOLOCATION" for COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION); -1 when unknown.
struct EnumValue {
    const char* enum_name;
    const char* name;
    int value;
};
extern const EnumValue kEnumValues[];
extern const int kEnumValueCount;
int enum_value(const std::string& enum_short, const std::string& name_short);

}  // namespace fake_webview2
