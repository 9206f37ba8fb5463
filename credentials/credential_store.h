#pragma once
// The sign-in token in the OS credential store.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace marivane {

Result<Unit> set_auth_token(std::string_view token);
Result<std::optional<std::string>> get_auth_token();
Result<Unit> clear_auth_token();

}  // namespace marivane
