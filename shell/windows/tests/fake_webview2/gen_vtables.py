#!/usr/bin/env python3
"""Generates the stand-in runtime's interface table from the WebView2 slot table (TSV).

For every interface: its name, base, IID, the method name of every slot (the base's slots first,
following the base column) and one trap function per slot, so that an unimplemented slot reports
exactly which interface and slot the caller reached.
Also the enumeration values (enum, name, value TSV) by name.
usage: gen_vtables.py SLOTS.tsv ENUMS.tsv OUT.cpp
"""
import sys


def read_rows(path):
    interfaces = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#") or line.startswith("interface\t"):
                continue
            name, base, iid, slot, method = line.split("\t")
            entry = interfaces.setdefault(name, {"base": base, "iid": iid, "slots": {}})
            if entry["base"] != base or entry["iid"] != iid:
                sys.exit(f"{path}: {name} has conflicting base or IID rows")
            slot = int(slot)
            if slot in entry["slots"]:
                sys.exit(f"{path}: {name} slot {slot} appears twice")
            entry["slots"][slot] = method
    return interfaces


def full_slots(interfaces, name):
    """Method names by slot for the whole vtable, IUnknown and bases included."""
    if name == "IUnknown":
        return ["QueryInterface", "AddRef", "Release"]
    entry = interfaces.get(name)
    if entry is None:
        sys.exit(f"unknown base interface {name}")
    slots = full_slots(interfaces, entry["base"])
    for slot in sorted(entry["slots"]):
        if slot != len(slots):
            sys.exit(f"{name}: slot {slot} does not follow slot {len(slots) - 1}")
        slots.append(entry["slots"][slot])
    return slots


def guid_initializer(iid):
    p = iid.split("-")
    d4 = p[3] + p[4]
    bytes4 = ", ".join(f"0x{d4[i:i + 2]}" for i in range(0, 16, 2))
    return f"{{0x{p[0]}, 0x{p[1]}, 0x{p[2]}, {{{bytes4}}}}}"


def main():
    src, enums_path, out = sys.argv[1], sys.argv[2], sys.argv[3]
    interfaces = read_rows(src)
    names = sorted(interfaces)
    lines = [
        "// Generated from webview2-abi-slots.tsv by gen_vtables.py; do not edit.",
        '#include "abi_table.h"',
        "",
        "namespace fake_webview2 {",
        "",
    ]
    for index, name in enumerate(names):
        slots = full_slots(interfaces, name)
        methods = ", ".join(f'"{m}"' for m in slots)
        traps = ", ".join("nullptr" if s < 3 else f"reinterpret_cast<void*>(&trap<{index}, {s}>)" for s in range(len(slots)))
        lines.append(f"const char* const kMethods{index}[] = {{{methods}}};")
        lines.append(f"void* const kTraps{index}[] = {{{traps}}};")
    lines.append("")
    lines.append("const Interface kInterfaces[] = {")
    for index, name in enumerate(names):
        e = interfaces[name]
        count = len(full_slots(interfaces, name))
        lines.append(
            f'    {{"{name}", "{e["base"]}", {guid_initializer(e["iid"])}, "{e["iid"]}", {count}, kMethods{index}, kTraps{index}}},')
    lines.append("};")
    lines.append(f"const int kInterfaceCount = {len(names)};")
    lines.append("")
    lines.append("const EnumValue kEnumValues[] = {")
    count = 0
    with open(enums_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#") or line.startswith("enum\t"):
                continue
            enum, name, value = line.split("\t")
            lines.append(f'    {{"{enum}", "{name}", {int(value)}}},')
            count += 1
    lines.append("};")
    lines.append(f"const int kEnumValueCount = {count};")
    lines.append("")
    lines.append("}  // namespace fake_webview2")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
