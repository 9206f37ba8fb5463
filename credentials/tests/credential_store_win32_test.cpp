// The token commands against the real Credential Manager (under wine in CI).
#include <windows.h>
#include <wincred.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "credentials/credential_store.h"
#include "credentials/credential_texts.h"

namespace marivane {
namespace {

// The same target the store writes under, used here to inspect and plant records directly through
// the Windows API.
const wchar_t* const kTarget = L"auth_token.marivane.desktop.agent";

struct CredFreeDeleter {
    void operator()(CREDENTIALW* record) const { CredFree(record); }
};

// Gives null when no record can be read. The strings and the blob live in the same allocation as
// the record, so they are valid only while the returned pointer is held.
std::unique_ptr<CREDENTIALW, CredFreeDeleter> read_record() {
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &raw)) return nullptr;
    return std::unique_ptr<CREDENTIALW, CredFreeDeleter>{raw};
}

// A record under the same target, as another program might write it.
void write_foreign_record(const std::string& blob) {
    // The record's blob pointer is not const, so the bytes are copied into a buffer of our own
    // that lives until CredWriteW returns.
    std::string bytes = blob;
    wchar_t user[] = L"someone else";
    CREDENTIALW record{};
    record.Type = CRED_TYPE_GENERIC;
    record.TargetName = const_cast<wchar_t*>(kTarget);
    record.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    record.CredentialBlob = bytes.empty() ? nullptr : reinterpret_cast<LPBYTE>(bytes.data());
    // Persistence and user name differ from what our own store writes. Reading and clearing must
    // still work, as they find the record by target and type.
    record.Persist = CRED_PERSIST_LOCAL_MACHINE;
    record.UserName = user;
    ASSERT_TRUE(CredWriteW(&record, 0)) << GetLastError();
}

std::optional<std::string> read_token() {
    const auto read = get_auth_token();
    // Reports a failed read here, so that the empty optional returned below cannot pass for a
    // missing token.
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read.value() : std::nullopt;
}

class CredentialManagerStore : public testing::Test {
protected:
    // The credential outlives a test and even a whole run, so each test first removes what may be
    // left over.
    void SetUp() override { ASSERT_TRUE(clear_auth_token().ok()); }
};

TEST_F(CredentialManagerStore, RoundTripWritesTheDocumentedRecord) {
    const std::string token = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80";
    ASSERT_TRUE(set_auth_token("first").ok());
    ASSERT_TRUE(set_auth_token(token).ok());
    EXPECT_EQ(read_token(), token);

    const auto record = read_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(std::wstring(record->TargetName), kTarget);
    EXPECT_EQ(std::wstring(record->UserName), L"auth_token");
    // No alias may come back as a null pointer or as an empty string, and both are accepted.
    EXPECT_TRUE(record->TargetAlias == nullptr || record->TargetAlias[0] == L'\0');
    ASSERT_NE(record->Comment, nullptr);
    EXPECT_NE(std::wstring(record->Comment).find(L"marivane.desktop.agent"), std::wstring::npos);
    EXPECT_EQ(record->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(record->AttributeCount, 0u);
    // Built from the size and not from a terminator, because the blob has none and contains zero
    // bytes.
    const std::string blob(reinterpret_cast<const char*>(record->CredentialBlob), record->CredentialBlobSize);
    // Ten units make twenty bytes: five letters, two spaces, the euro sign as AC 20, and a
    // surrogate pair for the last character.
    EXPECT_EQ(blob, std::string("h\0\xE9\0l\0l\0o\0 \0\xAC\x20 \0\x3D\xD8\x00\xDE", 20));
}

TEST_F(CredentialManagerStore, NothingStoredReadsAsNoneAndClearingTwiceSucceeds) {
    ASSERT_TRUE(set_auth_token("t").ok());
    ASSERT_TRUE(clear_auth_token().ok());
    EXPECT_EQ(read_token(), std::nullopt);
    // Checks through the API that the record itself is gone and was not merely emptied.
    EXPECT_FALSE(read_record());
    EXPECT_TRUE(clear_auth_token().ok());
}

TEST_F(CredentialManagerStore, TokenOverTheLimitKeepsTheOldOne) {
    // 1,278 letters and one surrogate pair make 1,280 units, or 2,560 bytes, the largest blob the
    // limit allows.
    std::string at_limit(1278, 'a');
    at_limit += "\xF0\x9F\x98\x80";  // two code units
    ASSERT_TRUE(set_auth_token(at_limit).ok());
    EXPECT_EQ(read_token(), at_limit);
    EXPECT_EQ(read_record()->CredentialBlobSize, 2560u);
    const auto refused = set_auth_token(std::string(1281, 'b'));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Attribute 'password' is longer than platform limit of 2560 chars");
    EXPECT_EQ(read_token(), at_limit);
}

struct ForeignCase {
    const char* name;
    std::string blob;
    std::optional<std::string> token;  // nullopt: the read fails with the bad-encoding text
};

TEST_F(CredentialManagerStore, RecordsWrittenByOtherPrograms) {
    const ForeignCase cases[] = {
        {"odd-sized blob", std::string("o\0k", 3), std::nullopt},
        {"unpaired surrogate", std::string("o\0\x3D\xD8", 4), std::nullopt},
        {"empty blob", "", ""},
        {"plain text", std::string("o\0k\0", 4), "ok"},
    };
    // No clearing is needed between cases, because writing a credential with the same target and
    // type replaces the previous one.
    for (const auto& c : cases) {
        write_foreign_record(c.blob);
        const auto read = get_auth_token();
        if (c.token) {
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
            // A present but empty blob must read as an empty token, not as a missing one.
            EXPECT_EQ(read.value(), c.token) << c.name;
        } else {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error(), credential_texts::kBadEncoding) << c.name;
        }
    }
    // Clearing also removes a record that another program wrote under this target.
    ASSERT_TRUE(clear_auth_token().ok());
    EXPECT_FALSE(read_record());
}

}  // namespace
}  // namespace marivane
