// Placeholder until the updater is in place: every command fails with a clear text.
#include "updater_plugin.h"

namespace marivane::shell {

std::map<std::string, BuiltinHandler> updater_commands(const UpdaterSettings&) {
    std::map<std::string, BuiltinHandler> commands;
    for (const char* name : {"check", "download", "install", "download_and_install"}) {
        commands[name] = [](const nlohmann::json&, const ReplySink& reply) {
            reply({false, "\"the updater is not available in this build\""});
        };
    }
    return commands;
}

}  // namespace marivane::shell
