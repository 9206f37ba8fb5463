#pragma once
// Hands a verified update package over to the platform's installation.
#include <memory>
#include <string>

#include "base/result.h"
#include "update_target.h"

namespace marivane::shell {

struct VerifiedPackage {
    std::string version;
    std::string url;
    std::string bytes;  // checked against the configured public key
};

class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;
    // Puts the package in place (Linux: replaces the executable; Windows: starts the installer).
    virtual Result<Unit> install(const VerifiedPackage& package) = 0;
    // Runs after install() succeeded, before anything is answered: moves the process over to
    // the new version (Windows: ends the process; Linux: re-executes itself). Returns only when
    // that failed.
    virtual void finish() = 0;
    // True where the organisation's IT updates the agent (Windows: the per-machine installation,
    // a folder the user cannot write, or the policy value UpdatesManagedByOrganisation = 1):
    // the updater then neither fetches nor installs anything.
    virtual bool updates_managed_by_organisation() { return false; }
};

std::unique_ptr<PackageInstaller> make_platform_installer();
UpdateTarget platform_update_target();

}  // namespace marivane::shell
