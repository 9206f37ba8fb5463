#include "store/data_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>

#include "base/windows/wide_text.h"
#include "store/store_texts.h"

namespace marivane {
namespace {

// "C:\..." or "\\server\...": a relative or empty value is ignored, as on Linux.
bool is_absolute(const std::wstring& path) {
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
    return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
}

std::wstring env_local_app_data() {
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
    if (written == 0 || written >= size) return {};
    value.resize(written);
    return is_absolute(value) ? value : std::wstring();
}

std::wstring known_local_app_data() {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path)) && path != nullptr) {
        out = path;
    }
    CoTaskMemFree(path);
    return out;
}

Error folder_error(const std::wstring& path, DWORD code) {
    return Error{std::string(store_texts::kUnavailablePrefix) + std::string(store_texts::kNoDataFolder) + win::narrow(path) +
                 ": Windows error code " + std::to_string(code)};
}

}  // namespace

Result<std::string> make_data_folder() {
    std::wstring base = env_local_app_data();
    if (base.empty()) base = known_local_app_data();
    if (base.empty()) return folder_error(L"%LOCALAPPDATA%", ERROR_PATH_NOT_FOUND);
    while (base.size() > 3 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    const std::wstring folder = base + L"\\Marivane";
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS) return folder_error(folder, code);
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return folder_error(folder, ERROR_DIRECTORY);
    }
    return win::narrow(folder);
}

Result<Unit> create_user_only_file(const std::string&) { return Unit{}; }

}  // namespace marivane
