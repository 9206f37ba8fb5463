#pragma once
// The installer writes one line per run to a log in the install folder (the executable's own
// folder); the agent reports the last one when it starts, so an unattended update's outcome shows
// in the diagnostics of the version that runs afterwards.
#include <filesystem>
#include <optional>
#include <string>

namespace marivane {

inline constexpr char kInstallerLogName[] = "install.log";

// The last non-empty line of the log in `folder`, without its line end; nothing when there is no
// log. Only the log's tail is read, however long it has grown.
std::optional<std::string> last_installer_outcome(const std::filesystem::path& folder);

}  // namespace marivane
