#include "com_object.h"

#include <map>
#include <mutex>

#include "runtime_log.h"

namespace fake_webview2 {
namespace {

std::mutex g_live_mutex;
std::map<Object*, bool>& live() {
    static auto* m = new std::map<Object*, bool>();
    return *m;
}

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Interface* asked = interface_with_iid(riid);
    // One pointer answers for the interface and its bases, since a derived interface's vtable
    // begins with its base's slots.
    if (IsEqualGUID(riid, IID_IUnknown) || (asked && derives_from(*self->iface, *asked))) {
        add_ref(self);
        *out = self;
        if (asked) record_call(std::string(self->iface->name) + ".QueryInterface(" + asked->name + ")");
        return S_OK;
    }
    record_call(std::string(self->iface->name) + ".QueryInterface(" + (asked ? asked->name : guid_text(riid)) +
                ") = E_NOINTERFACE");
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE add_ref_slot(Object* self) { return static_cast<ULONG>(++self->refs); }

ULONG STDMETHODCALLTYPE release_slot(Object* self) {
    const long left = --self->refs;
    if (left < 0) rule_broken(std::string(self->iface->name) + " released once too often");
    if (left == 0) {
        // Untracked before it is freed, because live_objects reads iface and refs through the
        // registered pointers.
        untrack(self);
        self->destroy(self);
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

}  // namespace

// The order is fixed by COM: QueryInterface, AddRef, Release.
void* const kUnknownSlots[3] = {reinterpret_cast<void*>(&query_interface), reinterpret_cast<void*>(&add_ref_slot),
                                reinterpret_cast<void*>(&release_slot)};

void track(Object* o) {
    std::lock_guard lock(g_live_mutex);
    live()[o] = true;
}

void untrack(Object* o) {
    std::lock_guard lock(g_live_mutex);
    live().erase(o);
}

std::vector<std::string> live_objects() {
    std::lock_guard lock(g_live_mutex);
    std::vector<std::string> out;
    for (const auto& [o, alive] : live()) out.push_back(std::string(o->iface->name) + " (refs " + std::to_string(o->refs.load()) + ")");
    return out;
}

void release(Object* o) { release_slot(o); }

wchar_t* co_task_text(const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    memcpy(p, text.c_str(), bytes);
    return p;
}

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    // The explicit length leaves out a terminator, so n is exactly the string's size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* s) {
    if (!s || !*s) return {};
    // With -1 the count includes the terminator: "abc" gives n = 4 and a string of 3.
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace fake_webview2
