// Packages the Windows hand-over refuses before writing or starting anything: Windows Installer
// packages (by address or by content: msiexec would open its full interface with nobody there)
// and anything that is not a program.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "shell/updater/windows/installer_launcher.h"

namespace {

namespace fs = std::filesystem;
using marivane::shell::InstallerLauncher;
using marivane::shell::VerifiedPackage;

TEST(InstallerLauncherTest, RefusesWhatIsNotTheSetupProgram) {
    const fs::path folder = fs::temp_directory_path() / ("marivane-launcher-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    bool ended = false;
    InstallerLauncher launcher(folder.wstring(), [&] { ended = true; });
    const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 compound file";
    struct Case {
        const char* name;
        VerifiedPackage package;
        std::string_view error;
    };
    const Case cases[] = {
        {"msi by address", {"0.2.0", "https://r.example/marivane-0.2.0.msi", "MZ a program"}, marivane::shell::kMsiUnsupportedText},
        {"msi by address with a query", {"0.2.0", "https://r.example/x.MSI?sig=1", "MZ"}, marivane::shell::kMsiUnsupportedText},
        {"msi by content", {"0.2.0", "https://r.example/marivane-setup-0.2.0.exe", ole}, marivane::shell::kMsiUnsupportedText},
        {"not a program", {"0.2.0", "https://r.example/marivane-setup-0.2.0.exe", "#!/bin/sh"}, marivane::shell::kNotAnInstallerText},
    };
    for (const Case& c : cases) {
        const auto result = launcher.install(c.package);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "something was written for a refused package";
    EXPECT_TRUE(launcher.last_installer().empty());
    EXPECT_FALSE(ended);
    fs::remove_all(folder);
}

}  // namespace
