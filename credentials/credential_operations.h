#pragma once
// The three token operations over any SecretStore, with the limit checks, the text encoding
// and the error texts the page receives.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "secret_store.h"

namespace marivane {

Result<Unit> store_token(SecretStore& store, std::string_view token);
// nullopt when nothing is stored.
Result<std::optional<std::string>> load_token(SecretStore& store);
// Succeeds when nothing is stored.
Result<Unit> remove_token(SecretStore& store);

// The error text for a failed store call (never called with ok).
std::string store_error_text(const StoreStatus& status);

}  // namespace marivane
