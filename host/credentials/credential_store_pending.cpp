// Placeholder until the platform credential stores are in place.
#include "credential_store.h"

namespace marivane {

Result<Unit> set_auth_token(std::string_view) { return Error{"Platform secure storage failure: not available in this build"}; }
Result<std::optional<std::string>> get_auth_token() { return std::optional<std::string>{}; }
Result<Unit> clear_auth_token() { return Unit{}; }

}  // namespace marivane
