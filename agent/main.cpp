// The agent's process entry and its start-up.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/executable_folder.h"
#include "base/fatal_exit_status.h"
#include "sensing/input_tracker.h"
#include "bridge/command_bridge.h"
#include "shell/app_context.h"
#include "shell/build_flavour.h"
#include "shell/engine_launch.h"
#include "shell/shell_builder.h"
#include "shell/shell_texts.h"
#include "installer_outcome.h"
#include "single_instance.h"
#include "startup_failure.h"

namespace marivane {
namespace {

// The host's own diagnostics: tags and texts of the lines it writes to standard error.
constexpr std::string_view kHostTag = "[Host]";
constexpr std::string_view kAlreadyRunningText =
    "another copy of the agent is running for this user: its window was brought to the front";
constexpr std::string_view kAlreadyRunningNoWindowText =
    "another copy of the agent is running for this user: its window was not found";

// The installer's outcome, read from its log beside the executable at each start.
constexpr std::string_view kInstallerTag = "[Installer]";
constexpr std::string_view kLastInstallerRunPrefix = "last run: ";

// Every start-up failure ends here: the message and where it was raised go to standard error,
// the user is shown the message and the advice (a message box on Windows), and the process ends
// with status 101 at once. Other threads (the input tracker) are never joined and what the shell
// made is left as it is: no destructors run.
[[noreturn]] void fatal_stop(std::string_view message, std::string_view advice = {},
                             std::source_location where = std::source_location::current()) {
    std::cerr << message << " at " << where.file_name() << ':' << where.line() << std::endl;
    show_startup_failure(message, advice);
    std::_Exit(kFatalExitStatus);
}

// The context needs no large stack, so it is built on the main thread; a fault while building
// it still ends start-up with status 101.
shell::AppContext build_context() {
    try {
        return shell::create_app_context();
    } catch (const std::exception& e) {
        fatal_stop(std::string(shell::kContextFailedText) + ": " + e.what());
    } catch (...) {
        fatal_stop(shell::kContextFailedText);
    }
}

void report_last_installer_run() {
    if (auto line = last_installer_outcome(executable_folder())) {
        std::cerr << kInstallerTag << ' ' << kLastInstallerRunPrefix << *line << std::endl;
    }
}

// Ends at once with status 0 when another copy runs for this user (its window is brought to the
// front). Otherwise reports the installer's last outcome, starts the input tracker, builds the
// shell with its plug-ins and the native command dispatcher, creates the application context and
// runs the shell until the window closes.
// Returns the exit status (0); every start-up failure ends the process with status 101.
int run_host() {
    if (claim_single_instance() == InstanceClaim::another_running) {
        const bool raised = bring_running_agent_to_front();
        std::cerr << kHostTag << ' ' << (raised ? kAlreadyRunningText : kAlreadyRunningNoWindowText) << std::endl;
        return 0;
    }
    report_last_installer_run();

    auto counters = shared_input_counters();
    InputTrackerThread tracker;
    try {
        tracker = start_input_tracker(counters);
    } catch (const std::system_error& e) {
        fatal_stop(std::string(shell::kTrackerSpawnFailedText) + ": " + e.what());
    }

    shell::ShellBuilder builder;
    builder.plugin(shell::OpenerPlugin{.intercept_link_clicks = true})
        .plugin(shell::UpdaterPlugin{})
        .invoke_handler([](const CommandCall& call, const ReplySink& reply) { return dispatch_command(call, reply); });

    shell::AppContext context = build_context();
    shell::apply_updater_flavour(context.updater);

    auto outcome = shell::run_shell(std::move(builder), std::move(context));
    if (const auto* failure = std::get_if<shell::StartupFailure>(&outcome))
        fatal_stop(std::string(shell::kRunFailedPrefix) + failure->message, failure->advice);
    tracker.stop();
    return std::get<int>(outcome);
}

}  // namespace
}  // namespace marivane

int main(int argc, char** argv) {
    // Before anything can start the web engine.
    marivane::shell::prepare_engine_launch(argc, argv);
    return marivane::run_host();
}
