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
// The setup's unattended update switches; the process id follows the last one.
inline constexpr wchar_t kUnattendedSwitches[] = L"/S /UPDATE /PID=";

class InstallerLauncher final : public PackageInstaller {
public:
    // `folder`: where installers are written (a fresh sub-folder per install). `end_process`
    // runs after the install reply (the real one ends the process with status 0).
    InstallerLauncher(std::wstring folder, std::function<void()> end_process);
    Result<Unit> install(const VerifiedPackage& package) override;
    void finish() override;

    // The installer last written and started (for diagnostics and tests).
    const std::wstring& last_installer() const { return last_installer_; }

private:
    std::wstring folder_;
    std::function<void()> end_process_;
    std::wstring last_installer_;
};

}  // namespace marivane::shell
