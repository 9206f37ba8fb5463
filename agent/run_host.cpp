#include "run_host.h"

#include <exception>
#include <iostream>
#include <system_error>

#include "sensing/input_tracker.h"
#include "bridge/command_bridge.h"
#include "shell/app_context.h"
#include "shell/build_flavour.h"
#include "shell/shell_builder.h"
#include "shell/shell_texts.h"
#include "fatal_stop.h"
#include "host_texts.h"
#include "installer_outcome.h"
#include "single_instance.h"

namespace marivane {
namespace {

// The context needs no large stack, so it is built on the main thread; a fault while building
// it still ends start-up with status 101.
shell::AppContext build_context() {
    try {
        return shell::create_app_context();
    } catch (const std::exception& e) {
        std::cerr << kHostTag << ' ' << shell::kContextFailedText << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << kHostTag << ' ' << shell::kContextFailedText << std::endl;
    }
    std::exit(kFatalExitStatus);
}

void report_last_installer_run() {
    if (auto line = last_installer_outcome(executable_folder())) {
        std::cerr << kInstallerTag << ' ' << kLastInstallerRunPrefix << *line << std::endl;
    }
}

}  // namespace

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

    auto status = shell::run_shell(std::move(builder), std::move(context));
    if (!status.ok()) fatal_stop(std::string(shell::kRunFailedPrefix) + status.error());
    tracker.stop();
    return status.value();
}

}  // namespace marivane
