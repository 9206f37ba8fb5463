// The token in the Windows Credential Manager: one generic credential per Windows user.
#include <windows.h>
#include <wincred.h>

#include <memory>
#include <string>

#include "credentials/credential_operations.h"
#include "credentials/credential_store.h"
#include "base/text_codec.h"
#include "credentials/windows_error_status.h"

namespace marivane {

namespace {

// wchar_t has 16 bits on Windows, so the units are copied one for one and surrogate pairs stay
// intact. Malformed UTF-8 yields an empty string and no error.
std::wstring wide(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8).value_or(std::u16string{});
    return std::wstring(units.begin(), units.end());
}

// Memory returned by CredReadW must be released with CredFree, not with delete.
struct CredFreeDeleter {
    void operator()(CREDENTIALW* record) const { CredFree(record); }
};
using CredentialRecordPtr = std::unique_ptr<CREDENTIALW, CredFreeDeleter>;

// Call it directly after the failing function, since a later Windows call may overwrite the
// thread's last error.
StoreStatus last_error_status() { return status_for_windows_error(GetLastError()); }

class Win32CredentialStore final : public SecretStore {
public:
    SecretEncoding encoding() const override { return SecretEncoding::utf16le; }

    StoreStatus write(const CredentialIdentity& identity, std::string_view secret) override {
        // The record holds plain non-const pointers into these strings, so they have to be mutable
        // and stay alive until CredWriteW returns.
        std::wstring target = wide(identity.target);
        std::wstring user = wide(identity.user);
        std::wstring alias = wide(identity.target_alias);
        std::wstring comment = wide(identity.comment);
        std::string blob{secret};

        CREDENTIALW record{};
        record.Flags = 0;
        record.Type = CRED_TYPE_GENERIC;
        record.TargetName = target.data();
        record.Comment = comment.data();
        // A size in bytes with no terminator counted. A token at the limit of 1,280 units gives
        // 2,560.
        record.CredentialBlobSize = static_cast<DWORD>(blob.size());
        record.CredentialBlob = blob.empty() ? nullptr : reinterpret_cast<LPBYTE>(blob.data());
        // Keeps the credential across logons and lets it roam with the user's profile where
        // Windows supports that.
        record.Persist = CRED_PERSIST_ENTERPRISE;
        record.AttributeCount = 0;
        record.Attributes = nullptr;
        record.TargetAlias = alias.data();
        record.UserName = user.data();
        const BOOL written = CredWriteW(&record, 0);
        const StoreStatus status = written ? StoreStatus{} : last_error_status();
        // Wipes this function's own copy of the token. An ordinary memset just before the buffer
        // dies could be optimised away, but SecureZeroMemory is not.
        SecureZeroMemory(blob.data(), blob.size());
        return status;
    }

    StoreStatus read(const CredentialIdentity& identity, std::string& secret) override {
        const std::wstring target = wide(identity.target);
        CREDENTIALW* raw = nullptr;
        // On failure the caller's string stays as it was and there is no record to free.
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) return last_error_status();
        const CredentialRecordPtr record{raw};
        // A record without a blob is a stored empty token. It is handled apart so that the blob
        // pointer, which may be null, is not used.
        if (record->CredentialBlobSize == 0) {
            secret.clear();
        } else {
            // Copies the bytes exactly as stored, even an odd number of them. Whether they are
            // valid text is decided later, in load_token.
            secret.assign(reinterpret_cast<const char*>(record->CredentialBlob), record->CredentialBlobSize);
        }
        return {};
    }

    StoreStatus remove(const CredentialIdentity& identity) override {
        const std::wstring target = wide(identity.target);
        // A missing credential comes back as not_found, which remove_token treats as success.
        if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return last_error_status();
        return {};
    }
};

}  // namespace

Result<Unit> set_auth_token(std::string_view token) {
    // The store object holds no state, so a new one for each call costs nothing and needs no
    // sharing between the three functions.
    Win32CredentialStore store;
    return store_token(store, token);
}

Result<std::optional<std::string>> get_auth_token() {
    Win32CredentialStore store;
    return load_token(store);
}

Result<Unit> clear_auth_token() {
    Win32CredentialStore store;
    return remove_token(store);
}

}  // namespace marivane
