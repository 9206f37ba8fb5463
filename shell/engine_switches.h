#pragma once
// Keeps the web engine's debugging switches out of a release build. The engine reads them by
// itself from the environment and the command line; left in, they open a DevTools endpoint
// through which any local process could drive the page and its native bridge.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivane::shell {

struct EngineSwitchPolicy {
    // Variables the engine reads whole (e.g. a debugging address): cleared.
    std::vector<std::string> cleared_variables;
    // Variables holding an engine command line (read as the engine reads it, quotes and all):
    // the switches below are removed.
    std::vector<std::string> flag_variables;
    // Switch names without leading dashes, matched as prefixes without case ("remote-debugging"
    // matches --remote-debugging-port=9222 and -remote-debugging-pipe).
    std::vector<std::string> switch_prefixes;
};

// One change to the process environment: set `name` to `value`, or remove it when empty.
struct EnvironmentEdit {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const EnvironmentEdit&) const = default;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

bool is_listed_switch(std::string_view argument, const std::vector<std::string>& prefixes);

// The arguments without the listed switches (the program name, first, is kept).
std::vector<std::string> strip_switches(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& prefixes);

// An engine flag variable's arguments, split exactly as the engine splits it.
std::vector<std::string> split_engine_flags(std::string_view flags);

// Arguments written back as a flag variable that split_engine_flags reads as the same list.
std::string join_engine_flags(const std::vector<std::string>& arguments);

// A flag variable without the listed switches.
std::string strip_switches_from_flags(std::string_view flags, const std::vector<std::string>& prefixes);

// The edits that bring the environment in line with the policy (none when it already is).
std::vector<EnvironmentEdit> environment_edits(const EngineSwitchPolicy& policy, const EnvironmentLookup& lookup);

// A debugging address ("PORT" or "HOST:PORT") moved onto loopback: "127.0.0.1:PORT"; nothing
// when it names no valid port.
std::optional<std::string> loopback_debugging_address(std::string_view address);

}  // namespace marivane::shell
