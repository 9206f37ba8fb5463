#pragma once
// Texts of the shell: error replies, diagnostic tags and fatal start-up messages.
#include <string>
#include <string_view>

namespace marivane::shell {

inline constexpr std::string_view kShellTag = "[Shell]";
inline constexpr std::string_view kNotSupportedSuffix = " is not supported by this shell";
inline constexpr std::string_view kOpenUrlRefusedPrefix = "Not allowed to open url ";
inline constexpr std::string_view kOpenUrlFailedPrefix = "Failed to open url: ";
inline constexpr std::string_view kMalformedCallText = "Malformed IPC message";
inline constexpr std::string_view kUrlArgumentText = "invalid args `url` for command `open_url`: expected a string";
inline constexpr std::string_view kRunFailedPrefix = "running the application failed: ";
inline constexpr std::string_view kContextFailedText = "creating the generated application context failed";
inline constexpr std::string_view kTrackerSpawnFailedText = "failed to spawn thread";
inline constexpr std::string_view kEmptySettingSuffix = " is empty: set it when configuring the build";

inline std::string not_allowed_by_acl_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

inline std::string not_supported_text(std::string_view command) {
    return "Command " + std::string(command) + std::string(kNotSupportedSuffix);
}

inline std::string open_url_refused_text(std::string_view url) {
    return std::string(kOpenUrlRefusedPrefix) + std::string(url);
}

}  // namespace marivane::shell
