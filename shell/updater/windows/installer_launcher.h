#pragma once
// Windows installation: the package is the agent's setup program. It is written to a fresh folder
// under the user's temporary folder and started in its unattended update mode with this process's
// id; the agent then ends with status 0, and the setup waits for that, replaces the files and
// starts the new agent. Windows Installer packages are refused: msiexec would open its full
// interface with nobody there to click through it.
#include <functional>
#include <string>
#include <string_view>

#include "shell/updater/package_installer.h"

namespace marivane::shell {

inline constexpr std::string_view kMsiUnsupportedText =
    "Windows Installer (.msi) packages are not supported: the update must be the Marivane setup program (.exe)";
inline constexpr std::string_view kNotAnInstallerText = "the package is not a Windows installer";
// The policy value that hands updates to the organisation's IT (REG_DWORD 1; HKLM only, where
// only an administrator writes).
inline constexpr wchar_t kUpdatePolicyKey[] = L"Software\\Policies\\Marivane\\Agent";
inline constexpr wchar_t kUpdatePolicyValue[] = L"UpdatesManagedByOrganisation";
// The setup's unattended update switches; the process id follows the last one.
inline constexpr wchar_t kUnattendedSwitches[] = L"/S /UPDATE /PID=";

class InstallerLauncher final : public PackageInstaller {
public:
    // `folder`: where installers are written (a fresh sub-folder per install). `end_process`
    // runs after the install reply (the real one ends the process with status 0).
    // `managed` tells whether the organisation updates this installation (evaluated at each call).
    InstallerLauncher(std::wstring folder, std::function<void()> end_process, std::function<bool()> managed = {});
    Result<Unit> install(const VerifiedPackage& package) override;
    void finish() override;
    bool updates_managed_by_organisation() override { return managed_ && managed_(); }

    // The installer last written and started (for diagnostics and tests).
    const std::wstring& last_installer() const { return last_installer_; }

private:
    std::wstring folder_;
    std::function<void()> end_process_;
    std::function<bool()> managed_;
    std::wstring last_installer_;
};

// The organisation updates an agent when the policy value is 1, or when the agent runs from a
// folder its user cannot write: inside Program Files (the per-machine installation; also where
// file permissions are not enforced) or where a file cannot be created.
bool organisation_manages_updates(const std::wstring& executable_folder);

}  // namespace marivane::shell
