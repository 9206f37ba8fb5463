#pragma once
// Fills the placeholders an update endpoint address may hold.
#include <string>
#include <string_view>

#include "update_target.h"

namespace marivane::shell {

// Replaces every "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}";
// anything else, including unknown "{{...}}", stays as it is.
std::string fill_endpoint_placeholders(std::string_view endpoint, std::string_view current_version,
                                       const UpdateTarget& target);

}  // namespace marivane::shell
