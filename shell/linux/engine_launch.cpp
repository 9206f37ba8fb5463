// Debugging switches of Qt WebEngine: QTWEBENGINE_REMOTE_DEBUGGING, --remote-debugging-* in
// QTWEBENGINE_CHROMIUM_FLAGS and on the command line. A release build takes no engine flags from
// the environment at all: the engine unquotes that variable by rules of its own, so filtering
// it by name is one quoting trick away from letting a switch through.
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "shell/build_flavour.h"
#include "shell/engine_launch.h"
#include "shell/engine_switches.h"

namespace marivane::shell {
namespace {

constexpr const char* kDebuggingVariable = "QTWEBENGINE_REMOTE_DEBUGGING";

// The C library's allocator in the engine's processes, which inherit this environment (this
// process's own allocator has started already). By default it raises the size it maps as
// pages of their own each time such a block is freed, after which the live view's
// megabyte-sized frames and pictures are carved from its heaps and their pages stay with the
// renderer long after the view. Fixed limits hand them back: blocks from 256 KiB are mapped
// and unmapped on their own, and a heap's free top beyond 1 MiB is returned. Limits the user
// set are kept.
constexpr std::pair<const char*, const char*> kAllocatorLimits[] = {
    {"MALLOC_MMAP_THRESHOLD_", "262144"},
    {"MALLOC_TRIM_THRESHOLD_", "1048576"},
};
constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

std::vector<std::string>& arguments() {
    static std::vector<std::string> kept;
    return kept;
}

EngineSwitchPolicy policy() {
    if (is_test_build()) {
        // The port may open, but only on loopback.
        return {.cleared_variables = {}, .flag_variables = {kFlagsVariable}, .switch_prefixes = {"remote-debugging-address"}};
    }
    return {.cleared_variables = {kDebuggingVariable, kFlagsVariable},
            .flag_variables = {},
            .switch_prefixes = {"remote-debugging", "auto-open-devtools-for-tabs"}};
}

std::optional<std::string> lookup(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void apply(const EnvironmentEdit& edit) {
    if (edit.value) {
        ::setenv(edit.name.c_str(), edit.value->c_str(), 1);
    } else {
        ::unsetenv(edit.name.c_str());
    }
}

}  // namespace

void prepare_engine_launch(int argc, char** argv) {
    const EngineSwitchPolicy rules = policy();
    for (const EnvironmentEdit& edit : environment_edits(rules, lookup)) apply(edit);
    if (is_test_build()) {
        if (auto address = lookup(kDebuggingVariable)) {
            apply({kDebuggingVariable, loopback_debugging_address(*address)});
        }
    }
    std::vector<std::string> given(argv, argv + argc);
    if (given.empty()) given.emplace_back("marivane-agent");
    arguments() = strip_switches(given, rules.switch_prefixes);
    for (const auto& [name, value] : kAllocatorLimits) ::setenv(name, value, 0);
    // The engine's sandbox refuses to start as root.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

const std::vector<std::string>& launch_arguments() { return arguments(); }

}  // namespace marivane::shell
