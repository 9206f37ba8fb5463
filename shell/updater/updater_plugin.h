#pragma once
// The updater plug-in's built-in commands ("plugin:updater|<name>"): check for a newer release,
// download it, verify its minisign signature and install it.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/command_bridge.h"

namespace marivane::shell {

// Download limits: the release manifest, and an update package (the Windows installer or the
// Linux executable; a release's are a few tens of MiB). Reading stops once a limit is passed.
inline constexpr size_t kMaxManifestBytes = size_t{1} << 20;    // 1 MiB
inline constexpr size_t kMaxPackageBytes = size_t{256} << 20;  // 256 MiB

struct UpdaterSettings {
    std::string endpoint;       // release manifest address (placeholders filled before the request)
    std::string pubkey_base64;  // Base64 of the minisign public key file's text
    std::string current_version;
    // Release executables fetch the manifest and the package over https only; the test
    // executable may use the local backend's plain http.
    bool https_only = true;
    size_t max_package_bytes = kMaxPackageBytes;
};

// A built-in command handler. It may block: the shell runs updater handlers on a worker thread
// and delivers the reply on the main thread. Exactly one reply is sent.
using BuiltinHandler = std::function<void(const nlohmann::json& args, const ReplySink& reply)>;

// Handlers keyed by command name: "check", "download", "install", "download_and_install".
// "check" answers null or {handle, version, currentVersion, notes, pubDate}; the others take
// {handle} and answer null. After a successful install the process moves to the new version
// without answering (Windows: ends with status 0 once the installer runs; Linux: re-executes
// the replaced executable with the same arguments); null is answered only when that hand-over
// returned, that is failed.
std::map<std::string, BuiltinHandler> updater_commands(const UpdaterSettings& settings);

class HttpClient;
class PackageInstaller;
struct UpdateTarget;
// The same with the platform pieces given (tests and tools).
std::map<std::string, BuiltinHandler> updater_commands(const UpdaterSettings& settings, UpdateTarget target,
                                                       std::unique_ptr<HttpClient> http,
                                                       std::unique_ptr<PackageInstaller> installer);

}  // namespace marivane::shell
