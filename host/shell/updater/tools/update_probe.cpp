// marivane-update-probe ENDPOINT PUBKEY_BASE64
// Runs the updater's check and download-and-install with this platform's real HTTP client and
// installer, as the agent would, and prints each reply on its own line. When an update is
// installed the process moves to the new version exactly as the agent does (Linux: the
// executable is replaced and re-executed with the same arguments; Windows: the installer is
// started and the process ends with status 0). Exit 1: a command failed; 3: no update.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "../updater_plugin.h"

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
    if (argc != 3) {
        std::cerr << "usage: marivane-update-probe ENDPOINT PUBKEY_BASE64\n";
        return 64;
    }
    auto commands = marivane::shell::updater_commands({argv[1], argv[2], "0.1.2"});
    const Reply check = run(commands, "check", nlohmann::json::object());
    if (!check.ok) return 1;
    const auto update = nlohmann::json::parse(check.json);
    if (update.is_null()) return 3;
    const Reply install = run(commands, "download_and_install", {{"handle", update["handle"]}});
    return install.ok ? 0 : 1;
}
