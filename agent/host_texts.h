#pragma once
// The host's own diagnostics: tags and texts of the lines it writes to standard error.
#include <string_view>

namespace marivane {

inline constexpr std::string_view kHostTag = "[Host]";
inline constexpr std::string_view kAlreadyRunningText =
    "another copy of the agent is running for this user: its window was brought to the front";
inline constexpr std::string_view kAlreadyRunningNoWindowText =
    "another copy of the agent is running for this user: its window was not found";

// The installer's outcome, read from its log beside the executable at each start.
inline constexpr std::string_view kInstallerTag = "[Installer]";
inline constexpr std::string_view kLastInstallerRunPrefix = "last run: ";

}  // namespace marivane
