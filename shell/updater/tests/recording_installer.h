#pragma once
// A package installer that only records what it was given.
#include <vector>

#include "shell/updater/package_installer.h"

namespace marivane::shell {

struct Installs {
    std::vector<VerifiedPackage> installed;
    int finished = 0;
    std::optional<std::string> fail_with;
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

private:
    Installs& installs_;
};

}  // namespace marivane::shell
