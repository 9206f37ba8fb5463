#pragma once
// The small interface each platform's credential store implements (raw secret bytes under the
// fixed identity), and the three token operations over it with the portable rules: the limit
// checks, the text encoding and the error texts the page receives.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "credential_identity.h"

namespace marivane {

enum class StoreCode {
    ok,
    not_found,  // no record under the identity
    no_access,  // the store cannot be reached or is locked
    failure,    // any other failure of the store
};

struct StoreStatus {
    StoreCode code = StoreCode::ok;
    std::string cause;  // the store's own text for no_access and failure

    bool ok() const { return code == StoreCode::ok; }
};

// How the token's text is laid out in the stored secret.
enum class SecretEncoding {
    utf16le,  // Windows: UTF-16 code units, little-endian, no terminator
    utf8,
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretEncoding encoding() const = 0;
    // Replaces the record; on failure the previous record stays as it was.
    virtual StoreStatus write(const CredentialIdentity& identity, std::string_view secret) = 0;
    virtual StoreStatus read(const CredentialIdentity& identity, std::string& secret) = 0;
    virtual StoreStatus remove(const CredentialIdentity& identity) = 0;
};

Result<Unit> store_token(SecretStore& store, std::string_view token);
// nullopt when nothing is stored.
Result<std::optional<std::string>> load_token(SecretStore& store);
// Succeeds when nothing is stored.
Result<Unit> remove_token(SecretStore& store);

// The error text for a failed store call (never called with ok).
std::string store_error_text(const StoreStatus& status);

}  // namespace marivane
