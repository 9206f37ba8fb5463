/*
 * Builds the address by copying the endpoint from left to right and swapping in a value wherever a
 * known placeholder begins.
 */
#include "endpoint_placeholders.h"

#include <array>
#include <utility>

namespace marivane::shell {

std::string fill_endpoint_placeholders(std::string_view endpoint, std::string_view current_version,
                                       const UpdateTarget& target) {
    const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
        {"{{current_version}}", current_version},
        {"{{target}}", target.target},
        {"{{arch}}", target.arch},
        {"{{bundle_type}}", target.bundle_type},
    }};
    // One left-to-right pass, so a filled-in value is never scanned again.
    std::string out;
    size_t i = 0;
    while (i < endpoint.size()) {
        bool replaced = false;
        for (const auto& [name, value] : values) {
            // Near the end substr returns a shorter view, which cannot equal the name, so no
            // separate bounds check is needed.
            if (endpoint.substr(i, name.size()) == name) {
                out += value;
                i += name.size();
                replaced = true;
                break;
            }
        }
        // Advances by one character only: in "{{{arch}}" the first brace is copied and the
        // placeholder matches at the next position.
        if (!replaced) out += endpoint[i++];
    }
    return out;
}

}  // namespace marivane::shell
