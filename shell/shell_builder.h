#pragma once
// The shell's configuration, assembled before it runs: plug-ins and the command dispatcher.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "bridge/command_bridge.h"
#include "base/result.h"
#include "app_context.h"

namespace marivane::shell {

struct OpenerPlugin {
    bool intercept_link_clicks = true;  // the page script sends qualifying link clicks to the opener
};

struct UpdaterPlugin {};  // its settings come from the app context when the shell runs

// Handles one non-built-in command; false when the name is not its own (no reply sent).
using InvokeHandler = std::function<bool(const CommandCall&, const ReplySink&)>;

class ShellBuilder {
public:
    ShellBuilder& plugin(OpenerPlugin opener);
    ShellBuilder& plugin(UpdaterPlugin updater);
    ShellBuilder& invoke_handler(InvokeHandler handler);

    const std::optional<OpenerPlugin>& opener() const { return opener_; }
    bool has_updater() const { return updater_; }
    const InvokeHandler& handler() const { return handler_; }

private:
    std::optional<OpenerPlugin> opener_;
    bool updater_ = false;
    InvokeHandler handler_ = [](const CommandCall&, const ReplySink&) { return false; };
};

// What kept the shell from running, or ended it while the engine was starting or restarting: the
// message, and what the user can do about it (empty when there is nothing to add). The agent's
// start-up shows both and ends the process at once; the shell leaves everything it made as it was
// (nothing closed, nothing unloaded), since the engine may still call in until then.
struct StartupFailure {
    std::string message;
    std::string advice;
};

// Opens the main window, serves the assets and runs the event loop until the window closes.
// Gives the event loop's exit status, or the start-up failure. Implemented by the engine backend.
std::variant<int, StartupFailure> run_shell(ShellBuilder builder, AppContext context);

}  // namespace marivane::shell
