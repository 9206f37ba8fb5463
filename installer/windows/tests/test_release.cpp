// A test release of the agent: its version and its update feed (a loopback feed started by the
// installer tests, signed with the tests' throwaway key) are set by the build.
#include "shell/app_release.h"

namespace marivane::shell {

const AppRelease& app_release() {
    static const AppRelease release{TEST_RELEASE_VERSION, TEST_UPDATE_ENDPOINT, TEST_UPDATE_PUBKEY};
    return release;
}

}  // namespace marivane::shell
