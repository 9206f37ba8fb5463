// Reads and edits the process environment for clear_engine_overrides.
#include <windows.h>

#include "shell/engine_overrides.h"
#include "base/windows/wide_text.h"

namespace marivane::win {

namespace {

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return names;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        // Entries such as "=C:=C:\dir" (per-drive folders) start with '=' and are not variables.
        const wchar_t* eq = wcschr(entry + 1, L'=');
        if (entry[0] == L'=' || !eq) continue;
        names.push_back(narrow(std::wstring_view(entry, static_cast<size_t>(eq - entry))));
    }
    FreeEnvironmentStringsW(block);
    return names;
}

}  // namespace

std::vector<std::string> clear_engine_overrides(bool release_build) {
    auto names = engine_overrides_to_clear(environment_names(), release_build);
    for (const auto& name : names) SetEnvironmentVariableW(widen(name).c_str(), nullptr);
    return names;
}

}  // namespace marivane::win
