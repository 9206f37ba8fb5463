// marivane-update-probe [--allow-http] ENDPOINT PUBKEY_BASE64
// Runs the updater's check and download-and-install with this platform's real HTTP client and
// installer, as the agent would, and prints each reply on its own line. Like a release
// executable it fetches over https only, unless --allow-http (the local backend's feed). When
// an update is installed the process moves to the new version exactly as the agent does
// (Linux: the executable is replaced and re-executed with the same arguments; Windows: the
// installer is started and the process ends with status 0). Exit 1: a command failed; 3: no update.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/updater/updater_plugin.h"

namespace {

struct Reply {
    bool ok = false;
    std::string json;
};

Reply run(std::map<std::string, marivane::shell::BuiltinHandler>& commands, const std::string& name,
          const nlohmann::json& args) {
    Reply reply;
    commands.at(name)(args, [&](marivane::CommandReply r) {
        reply = {r.ok, r.json};
        std::cout << name << (r.ok ? " ok " : " error ") << r.json << std::endl;
    });
    return reply;
}

}  // namespace

int main(int argc, char** argv) {
    const bool allow_http = argc > 1 && std::string(argv[1]) == "--allow-http";
    if (argc != (allow_http ? 4 : 3)) {
        std::cerr << "usage: marivane-update-probe [--allow-http] ENDPOINT PUBKEY_BASE64\n";
        return 64;
    }
    const int first = allow_http ? 2 : 1;
    auto commands = marivane::shell::updater_commands({.endpoint = argv[first],
                                                       .pubkey_base64 = argv[first + 1],
                                                       .current_version = "0.1.2",
                                                       .https_only = !allow_http});
    const Reply check = run(commands, "check", nlohmann::json::object());
    if (!check.ok) return 1;
    const auto update = nlohmann::json::parse(check.json);
    if (update.is_null()) return 3;
    const Reply install = run(commands, "download_and_install", {{"handle", update["handle"]}});
    return install.ok ? 0 : 1;
}
