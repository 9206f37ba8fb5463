/*
 * Filters listed switches out of argument lists and flag strings, and works out the environment
 * changes a policy calls for without making them. A flag string is split, filtered and joined
 * again, so quotes are already resolved when a switch name is compared. The caller supplies the
 * lookup that reads variables and applies the returned edits itself. The debugging address is
 * handled apart from this, by keeping its port and replacing its host.
 */
#include "engine_switches.h"

#include <cctype>

namespace marivane::shell {
namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The casts matter because tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// With the prefix "remote-debugging", "--Remote-Debugging-Port=9222" loses its two dashes and
// matches whatever follows the prefix.
bool is_listed_switch(std::string_view argument, const std::vector<std::string>& prefixes) {
    // The engine accepts both "--name" and "-name" (and "/name" on Windows).
    std::size_t dashes = 0;
    while (dashes < argument.size() && dashes < 2 && (argument[dashes] == '-' || argument[dashes] == '/')) ++dashes;
    // An argument without a leading dash or slash is a plain value and stays, even if it begins
    // with a listed name.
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
        // The program name is exempt because a path such as "/usr/bin/x" starts with a slash,
        // which counts as a switch mark.
        if (i == 0 || !is_listed_switch(arguments[i], prefixes)) kept.push_back(arguments[i]);
    }
    return kept;
}

std::vector<std::string> split_engine_flags(std::string_view flags) {
    // The engine's own reading: blanks separate arguments, a double quote opens or closes a
    // quoted run (blanks kept, the quote itself dropped) anywhere in an argument.
    std::vector<std::string> arguments;
    std::string argument;
    enum class State { between, quoted, unquoted } state = State::between;
    for (char c : flags) {
        switch (state) {
            case State::between:
                if (c == '"') {
                    state = State::quoted;
                } else if (c != ' ') {
                    argument += c;
                    state = State::unquoted;
                }
                break;
            case State::quoted:
                if (c == '"') {
                    // A closing quote does not end the argument; only a blank does. So "b c"d is
                    // read as the single argument b cd.
                    state = State::unquoted;
                } else {
                    argument += c;
                }
                break;
            case State::unquoted:
                if (c == '"') {
                    state = State::quoted;
                } else if (c == ' ') {
                    arguments.push_back(std::move(argument));
                    // A moved-from string has no specified content, so it is cleared before the
                    // next argument is gathered.
                    argument.clear();
                    state = State::between;
                } else {
                    argument += c;
                }
                break;
        }
    }
    // The last argument has no blank after it to push it. Text after an unclosed quote is kept
    // here too.
    if (!argument.empty()) arguments.push_back(std::move(argument));
    return arguments;
}

std::string join_engine_flags(const std::vector<std::string>& arguments) {
    std::string flags;
    for (const std::string& argument : arguments) {
        if (!flags.empty()) flags += ' ';
        // Read back by split_engine_flags as the same argument (none holds a double quote).
        if (argument.find(' ') == std::string::npos) {
            flags += argument;
        } else {
            flags += '"' + argument + '"';
        }
    }
    return flags;
}

std::string strip_switches_from_flags(std::string_view flags, const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (std::string& argument : split_engine_flags(flags)) {
        if (!is_listed_switch(argument, prefixes)) kept.push_back(std::move(argument));
    }
    return join_engine_flags(kept);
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
        // The comparison is with the raw text, so a value with two blanks between arguments also
        // yields an edit, as joining writes one.
        if (stripped == *flags) continue;
        // When no argument is left the variable is removed, not set to an empty string.
        edits.push_back({name, stripped.empty() ? std::nullopt : std::optional<std::string>(stripped)});
    }
    return edits;
}

std::optional<std::string> loopback_debugging_address(std::string_view address) {
    const auto colon = address.rfind(':');
    const std::string_view port = colon == std::string_view::npos ? address : address.substr(colon + 1);
    // Five digits give at most 99999, so the sum below cannot overflow before the range check.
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
