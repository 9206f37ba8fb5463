#pragma once
// Routes every call from a page: built-in commands ("plugin:<group>|<command>") after the
// permission check, the rest to the native dispatcher. Calls from pages outside the app's own
// origin are refused before anything runs: the native commands hand out the sign-in token.
#include <map>
#include <string>
#include <string_view>

#include "ipc_message.h"
#include "shell_builder.h"
#include "shell_ports.h"

namespace marivane::shell {

struct CallSource {
    std::string window_label;
    std::string origin;  // serialised origin of the calling page, "marivane://app"
};

class CommandRouter {
public:
    CommandRouter(const AppContext& context, std::string app_origin, const ShellBuilder& builder, ShellPorts ports,
                  std::map<std::string, BuiltinHandler> updater_handlers);

    // Sends exactly one reply through `reply`, now or later on the main thread.
    void handle(const CallSource& source, const IpcCall& call, const ReplySink& reply);

    bool is_app_origin(std::string_view origin) const { return origin == app_origin_; }

private:
    void run_builtin(std::string_view group, std::string_view command, const IpcCall& call, const ReplySink& reply);
    void open_url(const nlohmann::json& args, const ReplySink& reply);

    const AppContext& context_;
    std::string app_origin_;
    InvokeHandler native_;
    bool opener_registered_;
    ShellPorts ports_;
    std::map<std::string, BuiltinHandler> updater_;
};

}  // namespace marivane::shell
