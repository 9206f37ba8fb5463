#pragma once
// The release manifest the update endpoint answers with.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "semantic_version.h"

namespace marivane::shell {

struct ReleaseManifest {
    std::string version_text;
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;        // the package for this platform
    std::string signature;  // Base64 of the package's minisign signature file
};

// The trusted comment the release tooling signs each package with; the updater accepts a
// package only when it names the manifest's version and this platform's key.
inline std::string release_trusted_comment(std::string_view version, std::string_view platform_key) {
    return "marivane " + std::string(version) + " " + std::string(platform_key);
}

// Reads a 2xx answer's body. `platform_key` picks the entry under `platforms` when the
// manifest has that map; otherwise `url` and `signature` are read from the top level.
Result<ReleaseManifest> parse_release_manifest(std::string_view body, std::string_view platform_key);

}  // namespace marivane::shell
