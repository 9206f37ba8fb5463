#pragma once
// The updater plug-in's built-in commands ("plugin:updater|<name>"): check for a newer release,
// download it, verify its minisign signature and install it.
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "../../command_bridge.h"

namespace marivane::shell {

struct UpdaterSettings {
    std::string endpoint;       // release manifest address (placeholders filled before the request)
    std::string pubkey_base64;  // Base64 of the minisign public key file's text
    std::string current_version;
};

// A built-in command handler. It may block: the shell runs updater handlers on a worker thread
// and delivers the reply on the main thread. Exactly one reply is sent.
using BuiltinHandler = std::function<void(const nlohmann::json& args, const ReplySink& reply)>;

// Handlers keyed by command name: "check", "download", "install", "download_and_install".
std::map<std::string, BuiltinHandler> updater_commands(const UpdaterSettings& settings);

}  // namespace marivane::shell
