#include "installer_launcher.h"

#include <windows.h>

#include <algorithm>
#include <iostream>

#include "shell/updater/updater_texts.h"
#include "system_error_text.h"

namespace marivane::shell {
namespace {

struct HandleClose {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleClose>;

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
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') out += static_cast<wchar_t>(c);
    }
    return out;
}

}  // namespace

InstallerLauncher::InstallerLauncher(std::wstring folder, std::function<void()> end_process)
    : folder_(std::move(folder)), end_process_(std::move(end_process)) {}

Result<Unit> InstallerLauncher::install(const VerifiedPackage& package) {
    if (is_msi(package)) return Error{std::string(kMsiUnsupportedText)};
    if (!package.bytes.starts_with("MZ")) return Error{std::string(kNotAnInstallerText)};

    // A folder of our own with a name nobody could have prepared in advance.
    std::wstring dir;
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
        Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return last_error("writing the installer");
        size_t offset = 0;
        while (offset < package.bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(package.bytes.size() - offset, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(file.get(), package.bytes.data() + offset, chunk, &written, nullptr) || written == 0) {
                return last_error("writing the installer");
            }
            offset += written;
        }
    }
    std::wstring command = L"\"" + path + L"\" " + kUnattendedSwitches + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup, &process)) {
        return last_error("starting the installer");
    }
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
    return std::make_unique<InstallerLauncher>(folder, [] {
        std::cerr.flush();
        ExitProcess(0);
    });
}

UpdateTarget platform_update_target() { return UpdateTarget{"windows", "x86_64", "installer"}; }

}  // namespace marivane::shell
