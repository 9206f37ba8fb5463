#include "credential_operations.h"

#include "credential_texts.h"
#include "base/text_codec.h"

namespace marivane {

namespace {

Error error(std::string_view text) { return Error{std::string{text}}; }

}  // namespace

std::string store_error_text(const StoreStatus& status) {
    using namespace credential_texts;
    switch (status.code) {
        case StoreCode::not_found:
            return std::string{kNoEntry};
        case StoreCode::no_access:
            return std::string{kNoAccessPrefix} + status.cause;
        case StoreCode::ok:
        case StoreCode::failure:
            break;
    }
    return std::string{kFailurePrefix} + status.cause;
}

Result<Unit> store_token(SecretStore& store, std::string_view token) {
    const CredentialIdentity identity = auth_token_identity();
    if (auto text = check_identity_limits(identity)) return Error{*text};
    const auto units = utf8_to_utf16(token);
    if (!units) return error(credential_texts::kTokenNotText);
    if (auto text = check_password_limit(units->size())) return Error{*text};

    const std::string secret =
        store.encoding() == SecretEncoding::utf16le ? utf16_to_le_bytes(*units) : std::string{token};
    const StoreStatus status = store.write(identity, secret);
    if (!status.ok()) return Error{store_error_text(status)};
    return Unit{};
}

Result<std::optional<std::string>> load_token(SecretStore& store) {
    const CredentialIdentity identity = auth_token_identity();
    if (auto text = check_identity_limits(identity)) return Error{*text};
    std::string secret;
    const StoreStatus status = store.read(identity, secret);
    if (status.code == StoreCode::not_found) return std::optional<std::string>{};
    if (!status.ok()) return Error{store_error_text(status)};

    if (store.encoding() == SecretEncoding::utf16le) {
        auto text = utf16le_bytes_to_utf8(secret);
        if (!text) return error(credential_texts::kBadEncoding);
        return std::optional<std::string>{std::move(*text)};
    }
    if (!is_valid_utf8(secret)) return error(credential_texts::kBadEncoding);
    return std::optional<std::string>{std::move(secret)};
}

Result<Unit> remove_token(SecretStore& store) {
    const CredentialIdentity identity = auth_token_identity();
    if (auto text = check_identity_limits(identity)) return Error{*text};
    const StoreStatus status = store.remove(identity);
    if (status.ok() || status.code == StoreCode::not_found) return Unit{};
    return Error{store_error_text(status)};
}

}  // namespace marivane
