/*
 * Installs a verified package on Windows by writing it into a new folder and starting it as a
 * separate process, and decides whether this installation may update itself at all. install()
 * returns once the installer has started, not when it is done; finish() then ends this process
 * through the callback given to the constructor. make_platform_installer() supplies the real temp
 * folder, process exit and management check, so other callers can pass their own.
 */
#include "installer_launcher.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <iostream>

#include "shell/updater/updater_texts.h"
#include "system_error_text.h"

namespace marivane::shell {
namespace {

// CreateFileW reports failure as INVALID_HANDLE_VALUE while other calls use null, so both count as
// nothing to close.
struct HandleClose {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleClose>;

// Call it directly after the failing step, since a later Windows call may overwrite the thread's
// error code.
Error last_error(const std::string& step) { return Error{step + " failed: " + system_error_text(GetLastError())}; }

// By its address or by its content (an OLE compound file, whatever the address says).
bool is_msi(const VerifiedPackage& package) {
    std::string url = package.url.substr(0, package.url.find_first_of("?#"));
    std::transform(url.begin(), url.end(), url.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return url.ends_with(".msi") || package.bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

// Version texts are semantic versions; anything else is dropped from the file name.
std::wstring file_name_part(const std::string& version) {
    std::wstring out;
    for (char c : version) {
        // Keeps path separators and quotes out of the file name and the command line built from
        // it: "1.2.0+b7" becomes "1.2.0b7".
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') out += static_cast<wchar_t>(c);
    }
    return out;
}

}  // namespace

InstallerLauncher::InstallerLauncher(std::wstring folder, std::function<void()> end_process,
                                     std::function<bool()> managed)
    : folder_(std::move(folder)), end_process_(std::move(end_process)), managed_(std::move(managed)) {}

namespace {

bool policy_says_managed() {
    DWORD value = 0;
    DWORD size = sizeof value;
    // Only a DWORD equal to 1 counts. A missing value, another type or a failed read means no
    // policy. The flag selects the 64-bit registry view.
    return RegGetValueW(HKEY_LOCAL_MACHINE, kUpdatePolicyKey, kUpdatePolicyValue, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY,
                        nullptr, &value, &size) == ERROR_SUCCESS &&
           value == 1;
}

std::wstring lower(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool inside_known_folder(const std::wstring& folder, REFKNOWNFOLDERID id) {
    PWSTR known = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &known))) return false;
    std::wstring base = lower(known);
    CoTaskMemFree(known);
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    // Both sides end in one backslash before the comparison, so "c:\program files\app" is inside
    // "c:\program files" but "c:\program files2" is not.
    const std::wstring candidate = lower(folder) + L"\\";
    return !base.empty() && candidate.starts_with(base + L"\\");
}

// A file that disappears when closed: nothing is left behind either way.
bool folder_is_writable(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\.write-probe-" + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Only a denied access marks the folder as read-only. Other failures, such as a probe file of
    // that name already existing, say nothing about permissions and count as writable.
    if (file == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
    CloseHandle(file);
    return true;
}

std::wstring own_folder() {
    std::wstring path(MAX_PATH * 4, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // On truncation the call returns the full buffer size, so the path is emptied rather than used
    // cut short; an empty folder then counts as not managed unless the policy says so.
    path.resize(n < path.size() ? n : 0);
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

bool organisation_manages_updates(const std::wstring& executable_folder) {
    if (policy_says_managed()) return true;
    if (executable_folder.empty()) return false;
    return inside_known_folder(executable_folder, FOLDERID_ProgramFiles) ||
           inside_known_folder(executable_folder, FOLDERID_ProgramFilesX86) || !folder_is_writable(executable_folder);
}

Result<Unit> InstallerLauncher::install(const VerifiedPackage& package) {
    // Tested before the "MZ" check, which an MSI would also fail, so that it gets its own message.
    if (is_msi(package)) return Error{std::string(kMsiUnsupportedText)};
    if (!package.bytes.starts_with("MZ")) return Error{std::string(kNotAnInstallerText)};

    // A folder of our own with a name nobody could have prepared in advance.
    std::wstring dir;
    // CreateDirectoryW fails on an existing name, so success means the folder is new. A taken name
    // is retried with a fresh counter value, up to 16 times; another error ends the attempt at
    // once.
    for (int attempt = 0; attempt < 16 && dir.empty(); ++attempt) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        std::wstring candidate = folder_ + L"\\marivane-update-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(now.QuadPart);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) dir = candidate;
        else if (GetLastError() != ERROR_ALREADY_EXISTS) return last_error("creating the installer folder");
    }
    if (dir.empty()) return Error{"creating the installer folder failed"};
    const std::wstring path = dir + L"\\marivane-setup-" + file_name_part(package.version) + L".exe";
    {
        // The inner scope closes the file before the installer starts; it is opened for writing
        // without sharing, and Windows would refuse to run it while it is open.
        Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return last_error("writing the installer");
        size_t offset = 0;
        while (offset < package.bytes.size()) {
            // Writes at most 1 MiB per call and advances by what was really written, so 2.5 MiB
            // takes three full writes. A write of zero bytes counts as failure, or the loop would
            // never end.
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(package.bytes.size() - offset, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(file.get(), package.bytes.data() + offset, chunk, &written, nullptr) || written == 0) {
                return last_error("writing the installer");
            }
            offset += written;
        }
    }
    // The path is quoted because the temp folder may contain spaces. CreateProcessW needs a
    // writable command buffer, hence the local string.
    std::wstring command = L"\"" + path + L"\" " + kUnattendedSwitches + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup, &process)) {
        return last_error("starting the installer");
    }
    // Closing these handles does not stop the installer; it runs on independently of this process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    last_installer_ = path;
    std::cerr << updater_texts::kLogTag << " started the installer " << narrow(path) << std::endl;
    return Unit{};
}

void InstallerLauncher::finish() { end_process_(); }

std::unique_ptr<PackageInstaller> make_platform_installer() {
    wchar_t temp[MAX_PATH + 1] = L"";
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder(temp, n);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return std::make_unique<InstallerLauncher>(
        folder,
        [] {
            // ExitProcess skips the normal C++ shutdown, so the log is flushed first.
            std::cerr.flush();
            ExitProcess(0);
        },
        [] { return organisation_manages_updates(own_folder()); });
}

UpdateTarget platform_update_target() { return UpdateTarget{"windows", "x86_64", "installer"}; }

}  // namespace marivane::shell
