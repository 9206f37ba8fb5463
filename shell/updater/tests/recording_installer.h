#pragma once
// A package installer that only records what it was given.
#include <vector>

#include "shell/updater/package_installer.h"

namespace marivane::shell {

struct Installs {
    std::vector<VerifiedPackage> installed;
    int finished = 0;
    std::optional<std::string> fail_with;
    bool managed = false;  // the organisation updates this installation
};

class RecordingInstaller final : public PackageInstaller {
public:
    explicit RecordingInstaller(Installs& installs) : installs_(installs) {}
    Result<Unit> install(const VerifiedPackage& package) override {
        if (installs_.fail_with) return Error{*installs_.fail_with};
        installs_.installed.push_back(package);
        return Unit{};
    }
    void finish() override { ++installs_.finished; }
    bool updates_managed_by_organisation() override { return installs_.managed; }

private:
    Installs& installs_;
};

}  // namespace marivane::shell
