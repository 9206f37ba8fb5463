#pragma once
// Windows installation: the package is an installer (.exe, or .msi run by msiexec). It is
// written to a fresh folder under the user's temporary folder and started; the agent then
// ends with status 0 so the installer can replace its files.
#include <functional>
#include <string>

#include "../package_installer.h"

namespace marivane::shell {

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
