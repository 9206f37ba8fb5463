/*
 * Removes listed engine switches from a command line and from environment variables that hold
 * flags, and reduces a debugging address to loopback. Both stripping functions rely on
 * is_listed_switch for the match, so a prefix list means the same for arguments and for flag text.
 * environment_edits changes nothing itself: it reads variables through the given lookup and
 * returns the edits for the caller to apply.
 */
#include "engine_switches.h"

#include <cctype>

namespace marivane::shell {
namespace {

// The unsigned char casts are required, since std::tolower is undefined for negative char values.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Names match by prefix and without case: the prefix "remote-debugging" also covers
// "--Remote-Debugging-Port=9222".
bool is_listed_switch(std::string_view argument, const std::vector<std::string>& prefixes) {
    // The engine accepts both "--name" and "-name" (and "/name" on Windows).
    std::size_t dashes = 0;
    while (dashes < argument.size() && dashes < 2 && (argument[dashes] == '-' || argument[dashes] == '/')) ++dashes;
    if (dashes == 0) return false;
    const std::string_view name = argument.substr(dashes);
    for (const std::string& prefix : prefixes) {
        if (starts_with_nocase(name, prefix)) return true;
    }
    return false;
}

std::vector<std::string> strip_switches(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Argument 0 is the program path and is kept unconditionally; "/opt/agent" would otherwise
        // count as a switch because of its slash.
        if (i == 0 || !is_listed_switch(arguments[i], prefixes)) kept.push_back(arguments[i]);
    }
    return kept;
}

std::string strip_switches_from_flags(std::string_view flags, const std::vector<std::string>& prefixes) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < flags.size()) {
        while (pos < flags.size() && is_space(flags[pos])) ++pos;
        std::size_t end = pos;
        while (end < flags.size() && !is_space(flags[end])) ++end;
        if (end > pos) {
            const std::string_view flag = flags.substr(pos, end - pos);
            if (!is_listed_switch(flag, prefixes)) {
                if (!kept.empty()) kept += ' ';
                kept += flag;
            }
        }
        pos = end;
    }
    return kept;
}

std::vector<EnvironmentEdit> environment_edits(const EngineSwitchPolicy& policy, const EnvironmentLookup& lookup) {
    std::vector<EnvironmentEdit> edits;
    for (const std::string& name : policy.cleared_variables) {
        if (lookup(name)) edits.push_back({name, std::nullopt});
    }
    for (const std::string& name : policy.flag_variables) {
        const auto flags = lookup(name);
        if (!flags) continue;
        const std::string stripped = strip_switches_from_flags(*flags, policy.switch_prefixes);
        // Text that stripping leaves as it was needs no edit; flags that are all stripped yield an
        // edit without a value, not an empty string.
        if (stripped == *flags) continue;
        edits.push_back({name, stripped.empty() ? std::nullopt : std::optional<std::string>(stripped)});
    }
    return edits;
}

std::optional<std::string> loopback_debugging_address(std::string_view address) {
    const auto colon = address.rfind(':');
    const std::string_view port = colon == std::string_view::npos ? address : address.substr(colon + 1);
    // Five digits at most keep the sum at or below 99999, so it cannot overflow before the range
    // check.
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return "127.0.0.1:" + std::to_string(value);
}

}  // namespace marivane::shell
