#pragma once
// What this build of the agent is, as the release feed names it.
#include <string>

namespace marivane::shell {

struct UpdateTarget {
    std::string target;       // "linux" or "windows"
    std::string arch;         // "x86_64"
    std::string bundle_type;  // the package form this platform installs

    // The key of this platform's entry under the manifest's `platforms`, e.g. "linux-x86_64".
    std::string platform_key() const { return target + "-" + arch; }
};

}  // namespace marivane::shell
