#pragma once
// Linux installation: the package is the agent's new executable. It replaces the running
// one atomically (write beside it, then rename over it), and the process then re-executes
// the new file with its original arguments, so the same process carries on as the new version.
#include <functional>
#include <string>
#include <vector>

#include "shell/updater/package_installer.h"

namespace marivane::shell {

inline constexpr std::string_view kNotAnExecutable = "the package is not a Linux executable";

using Restart = std::function<void(const std::string& executable, const std::vector<std::string>& argv)>;

class ExecutableReplacer final : public PackageInstaller {
public:
    ExecutableReplacer(std::string executable, std::vector<std::string> argv, Restart restart);
    Result<Unit> install(const VerifiedPackage& package) override;
    void finish() override;

private:
    std::string executable_;
    std::vector<std::string> argv_;
    Restart restart_;
};

// Replaces this process's image with `executable` (same pid, same environment). Returns only
// when exec fails, after writing a diagnostic line.
void reexecute(const std::string& executable, const std::vector<std::string>& argv);

}  // namespace marivane::shell
