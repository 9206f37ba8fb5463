#pragma once
// The shell's configuration, assembled before it runs: plug-ins and the command dispatcher.
#include <functional>
#include <optional>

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

// Opens the main window, serves the assets and runs the event loop until the window closes.
// Gives the event loop's exit status, or the error that kept the shell from running.
// Implemented by the engine backend.
Result<int> run_shell(ShellBuilder builder, AppContext context);

}  // namespace marivane::shell
