/*
 * Picks the variable names a release build removes, by prefix; a test build gets an empty list.
 */
#include "engine_overrides.h"

#include <algorithm>
#include <cctype>

namespace marivane::win {

namespace {
constexpr std::string_view kOverridePrefix = "WEBVIEW2_";
}

bool is_engine_override_variable(std::string_view name) {
    // The bare prefix is no match, and the length check keeps std::equal from reading past a
    // shorter name.
    if (name.size() <= kOverridePrefix.size()) return false;
    return std::equal(kOverridePrefix.begin(), kOverridePrefix.end(), name.begin(), [](char want, char c) {
        // Only the name needs upper-casing, as the prefix is in capitals.
        return want == std::toupper(static_cast<unsigned char>(c));
    });
}

std::vector<std::string> engine_overrides_to_clear(const std::vector<std::string>& environment_names,
                                                   bool release_build) {
    std::vector<std::string> out;
    if (!release_build) return out;
    for (const auto& name : environment_names)
        if (is_engine_override_variable(name)) out.push_back(name);
    return out;
}

}  // namespace marivane::win
