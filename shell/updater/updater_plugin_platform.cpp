// The updater's commands with this platform's HTTP client and installer.
#include "http_client.h"
#include "package_installer.h"
#include "updater_plugin.h"

namespace marivane::shell {

std::map<std::string, BuiltinHandler> updater_commands(const UpdaterSettings& settings) {
    return updater_commands(settings, platform_update_target(), make_platform_http_client(), make_platform_installer());
}

}  // namespace marivane::shell
