#pragma once
// The small interface each platform's credential store implements: raw secret bytes under the
// fixed identity. The rules around it (limits, text encoding, error texts) are portable.
#include <string>
#include <string_view>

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

}  // namespace marivane
