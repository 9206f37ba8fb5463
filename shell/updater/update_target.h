#pragma once
// What this build of the agent is, as the release feed names it, and the update endpoint's
// address filled in for it.
#include <string>
#include <string_view>

namespace marivane::shell {

struct UpdateTarget {
    std::string target;       // "linux" or "windows"
    std::string arch;         // "x86_64"
    std::string bundle_type;  // the package form this platform installs

    // The key of this platform's entry under the manifest's `platforms`, e.g. "linux-x86_64".
    std::string platform_key() const { return target + "-" + arch; }
};

// Replaces every "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}";
// anything else, including unknown "{{...}}", stays as it is.
std::string fill_endpoint_placeholders(std::string_view endpoint, std::string_view current_version,
                                       const UpdateTarget& target);

}  // namespace marivane::shell
