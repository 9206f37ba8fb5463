#include <windows.h>

#include <string>

#include "base/executable_folder.h"

namespace marivane {

std::filesystem::path executable_folder() {
    // GetModuleFileNameW cuts a long path short without failing: grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace marivane
