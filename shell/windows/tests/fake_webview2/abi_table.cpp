/*
 * Answers questions about the generated interface and enumeration tables and builds the fake
 * objects' vtables from them. Names are resolved to slots at run time, and a name the table lacks
 * ends the process through fatal, so a misspelt binding shows up at once. Slots left unbound keep
 * their traps, which come back here through report_trap to be named.
 */
#include "abi_table.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "runtime_log.h"

namespace fake_webview2 {

const Interface& interface_named(const std::string& name) {
    for (int i = 0; i < kInterfaceCount; ++i)
        if (name == kInterfaces[i].name) return kInterfaces[i];
    fatal("the slot table has no interface " + name);
}

// An unknown IID is an ordinary answer here, nullptr, unlike an unknown name in interface_named.
const Interface* interface_with_iid(REFIID iid) {
    for (int i = 0; i < kInterfaceCount; ++i)
        if (IsEqualGUID(iid, kInterfaces[i].iid)) return &kInterfaces[i];
    return nullptr;
}

int slot_of(const Interface& iface, const std::string& method) {
    for (int s = 0; s < iface.slot_count; ++s)
        if (method == iface.methods[s]) return s;
    fatal(std::string("the slot table has no method ") + iface.name + "." + method);
}

// A derived vtable starts with its base's slots, so the walk moves down for as long as the slot
// still lies inside the base.
const char* declaring_interface(const Interface& iface, const std::string& method) {
    const int slot = slot_of(iface, method);
    const Interface* i = &iface;
    while (std::string(i->base) != "IUnknown") {
        const Interface& base = interface_named(i->base);
        if (slot >= base.slot_count) break;
        i = &base;
    }
    return i->name;
}

// Compares addresses, so both arguments must be entries of kInterfaces and not copies.
bool derives_from(const Interface& iface, const Interface& other) {
    for (const Interface* i = &iface;;) {
        if (i == &other) return true;
        if (std::string(i->base) == "IUnknown") return false;
        i = &interface_named(i->base);
    }
}

// Named methods are written last, over the traps.
void* const* build_vtable(const char* iface_name, void* const unknown[3], std::vector<Binding> methods) {
    const Interface& iface = interface_named(iface_name);
    auto* table = new void*[iface.slot_count];
    for (int s = 0; s < iface.slot_count; ++s) table[s] = s < 3 ? unknown[s] : iface.traps[s];
    for (const auto& [name, fn] : methods) table[slot_of(iface, name)] = fn;
    return table;
}

// The text is 36 characters, lower case and without braces.
std::string guid_text(REFIID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

int enum_value(const std::string& enum_short, const std::string& name_short) {
    const std::string e = "COREWEBVIEW2_" + enum_short;
    const std::string n = e + "_" + name_short;
    for (int i = 0; i < kEnumValueCount; ++i)
        if (e == kEnumValues[i].enum_name && n == kEnumValues[i].name) return kEnumValues[i].value;
    return -1;
}

void report_trap(int interface_index, int slot) {
    const Interface& iface = kInterfaces[interface_index];
    unexpected_call(std::string(iface.name) + "#" + std::to_string(slot) + " = " + iface.methods[slot]);
}

}  // namespace fake_webview2
