#include "app_release.h"

#include "build_settings.h"

namespace marivane::shell {

const AppRelease& app_release() {
    static const AppRelease release{MARIVANE_APP_VERSION, build_settings::kUpdateEndpoint, build_settings::kUpdatePubkey};
    return release;
}

}  // namespace marivane::shell
