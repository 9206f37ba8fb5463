// The three token operations over an in-memory store, for both secret layouts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "credentials/credential_operations.h"
#include "credentials/credential_texts.h"

namespace marivane {
namespace {

namespace texts = credential_texts;

// An in-memory store that can be told to fail its next calls.
class FakeStore final : public SecretStore {
public:
    // The layout passed here tells the token operations how to encode the secret, while the fake
    // itself keeps whatever bytes it is handed.
    explicit FakeStore(SecretEncoding encoding) : encoding_(encoding) {}

    SecretEncoding encoding() const override { return encoding_; }

    StoreStatus write(const CredentialIdentity& identity, std::string_view secret) override {
        // Counted before the failure check, so an attempted write shows up even when it fails.
        // Tests compare this count to prove that a refused token never reached the store.
        ++writes;
        if (!fail_with.ok()) return fail_with;
        // Records are keyed by target alone, so a second write under the same identity replaces
        // the first.
        records[identity.target] = std::string{secret};
        return {};
    }
    StoreStatus read(const CredentialIdentity& identity, std::string& secret) override {
        if (!fail_with.ok()) return fail_with;
        const auto it = records.find(identity.target);
        // Leaves the caller's string untouched, and load_token has to turn this status into an
        // empty optional.
        if (it == records.end()) return {StoreCode::not_found, {}};
        secret = it->second;
        return {};
    }
    StoreStatus remove(const CredentialIdentity& identity) override {
        if (!fail_with.ok()) return fail_with;
        // map::erase returns the number of entries removed, 0 or 1, so removing an absent record
        // reports not_found.
        return records.erase(identity.target) ? StoreStatus{} : StoreStatus{StoreCode::not_found, {}};
    }

    std::map<std::string, std::string> records;
    // Stays in force for each later call until it is reassigned. The default status is ok, which
    // lets calls through.
    StoreStatus fail_with;
    int writes = 0;

private:
    SecretEncoding encoding_;
};

// Has to equal the target the token operations use, because tests plant and inspect entries of the
// records map under this key.
const std::string kTarget = "auth_token.marivane.desktop.agent";

std::string repeat(const std::string& s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

class TokenOperations : public testing::TestWithParam<SecretEncoding> {
protected:
    // gtest sets the parameter before it constructs the fixture, so GetParam() can be used in this
    // initialiser. Each test starts with its own empty store.
    FakeStore store{GetParam()};
};

TEST_P(TokenOperations, StoreReadClearRoundTrip) {
    // The second token mixes two-, three- and four-byte UTF-8 sequences with ASCII. The empty
    // token must come back as an empty string, which is different from nothing stored.
    const std::string tokens[] = {"eyJhbGciOi.x", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", ""};
    for (const auto& token : tokens) {
        ASSERT_TRUE(store_token(store, token).ok());
        const auto read = load_token(store);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read.value(), token);
    }
    ASSERT_TRUE(remove_token(store).ok());
    const auto after = load_token(store);
    ASSERT_TRUE(after.ok());
    // The read succeeds and holds an empty optional, so callers can tell a missing token from a
    // failed store.
    EXPECT_EQ(after.value(), std::nullopt);
}

TEST_P(TokenOperations, NothingStoredReadsAsNoneAndClearingTwiceSucceeds) {
    const auto read = load_token(store);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), std::nullopt);
    EXPECT_TRUE(remove_token(store).ok());
    EXPECT_TRUE(remove_token(store).ok());
}

struct LengthCase {
    const char* name;
    std::string token;
    bool accepted;
};

TEST_P(TokenOperations, TokenLimitCountsUtf16UnitsAndKeepsTheOldRecord) {
    // The figure in the text is a byte count: 1,280 UTF-16 units at two bytes each make 2,560. The
    // same limit and text hold for the UTF-8 layout.
    const std::string too_long = "Attribute 'password' is longer than platform limit of 2560 chars";
    // The limit is on code units, not on UTF-8 bytes or characters. 1,280 euro signs take 3,840
    // UTF-8 bytes but 1,280 units, so they fit. A character outside the BMP takes two units, so
    // 640 of them just fit, while 1,279 + 2 = 1,281 is one too many.
    const LengthCase cases[] = {
        {"1,280 ASCII", std::string(1280, 'a'), true},
        {"1,281 ASCII", std::string(1281, 'a'), false},
        {"1,280 three-byte characters", repeat("\xE2\x82\xAC", 1280), true},
        {"640 characters outside the BMP", repeat("\xF0\x9F\x98\x80", 640), true},
        {"1,279 ASCII and one outside the BMP", std::string(1279, 'a') + "\xF0\x9F\x98\x80", false},
    };
    for (const auto& c : cases) {
        // Puts a known record in place on each pass, since an accepted case leaves its own long
        // token behind.
        ASSERT_TRUE(store_token(store, "old").ok());
        // Sampled after "old" is written, so a difference further down can only come from the
        // token under test.
        const int writes = store.writes;
        const auto stored = store_token(store, c.token);
        EXPECT_EQ(stored.ok(), c.accepted) << c.name;
        const auto read = load_token(store);
        ASSERT_TRUE(read.ok()) << c.name;
        if (c.accepted) {
            EXPECT_EQ(read.value(), c.token) << c.name;
        } else {
            EXPECT_EQ(stored.error(), too_long) << c.name;
            EXPECT_EQ(store.writes, writes) << c.name << ": the store was written";
            EXPECT_EQ(read.value(), "old") << c.name;
        }
    }
}

TEST_P(TokenOperations, MalformedTokenIsRefusedWithoutWriting) {
    // The byte 0xFF never occurs in UTF-8. The token is refused under both layouts, including the
    // one that stores UTF-8 as it is.
    const auto stored = store_token(store, "bad \xFF");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), texts::kTokenNotText);
    EXPECT_EQ(store.writes, 0);
}

// The text is the full message expected from all three operations: a prefix chosen by the status
// code, followed by the store's own cause.
struct FailureCase {
    const char* name;
    StoreStatus status;
    std::string text;
};

TEST_P(TokenOperations, StoreFailuresBecomeErrorTexts) {
    const FailureCase cases[] = {
        {"no access", {StoreCode::no_access, "Windows ERROR_NO_SUCH_LOGON_SESSION"},
         "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {"failure", {StoreCode::failure, "Windows error code 5"}, "Platform secure storage failure: Windows error code 5"},
    };
    for (const auto& c : cases) {
        // Planted straight into the map because fail_with is still set from the previous pass,
        // which would make store_token fail.
        store.records[kTarget] = "kept";
        store.fail_with = c.status;
        const auto set = store_token(store, "new");
        const auto get = load_token(store);
        const auto clear = remove_token(store);
        // The combined condition stops the test if even one of the three calls succeeded, because
        // error() is read from each of them below.
        ASSERT_FALSE(set.ok() || get.ok() || clear.ok()) << c.name;
        EXPECT_EQ(set.error(), c.text) << c.name;
        EXPECT_EQ(get.error(), c.text) << c.name;
        EXPECT_EQ(clear.error(), c.text) << c.name;
        EXPECT_EQ(store.records[kTarget], "kept") << c.name;
    }
    // A missing record is an error only where a record was expected to be written.
    store.fail_with = {StoreCode::not_found, {}};
    const auto set = store_token(store, "new");
    ASSERT_FALSE(set.ok());
    // The same status gives success from load_token and remove_token, so the meaning of not_found
    // depends on the operation and not on the store.
    EXPECT_EQ(set.error(), texts::kNoEntry);
    EXPECT_TRUE(load_token(store).ok());
    EXPECT_TRUE(remove_token(store).ok());
}

// The lambda supplies the test name suffix for each layout. gtest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(BothLayouts, TokenOperations,
                         testing::Values(SecretEncoding::utf16le, SecretEncoding::utf8),
                         [](const auto& info) { return info.param == SecretEncoding::utf16le ? "utf16le" : "utf8"; });

TEST(TokenOperationsLayout, StoresGetTheirOwnByteLayout) {
    const std::string token = "A\xC3\xA9\xF0\x9F\x98\x80";
    FakeStore windows{SecretEncoding::utf16le};
    ASSERT_TRUE(store_token(windows, token).ok());
    // Eight bytes: 41 00 for A, E9 00 for U+00E9, then the pair D83D DE00 as 3D D8 00 DE. The
    // explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(windows.records[kTarget], std::string("A\0\xE9\0\x3D\xD8\x00\xDE", 8));
    FakeStore text{SecretEncoding::utf8};
    ASSERT_TRUE(store_token(text, token).ok());
    EXPECT_EQ(text.records[kTarget], token);
}

struct BadSecretCase {
    const char* name;
    SecretEncoding encoding;
    std::string secret;
};

TEST(TokenOperationsLayout, SecretThatIsNotTextFailsTheRead) {
    // Three bytes do not divide into two-byte units. The units of the second case are D83D and
    // 006F, a high surrogate with no low one after it. ED A0 80 would decode to U+D800, which
    // UTF-8 does not allow.
    const BadSecretCase cases[] = {
        {"odd-sized blob", SecretEncoding::utf16le, std::string("o\0k", 3)},
        {"unpaired surrogate", SecretEncoding::utf16le, std::string("\x3D\xD8o\0", 4)},
        {"invalid UTF-8", SecretEncoding::utf8, "\xFF\xFE"},
        {"UTF-8 encoded surrogate", SecretEncoding::utf8, "\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        FakeStore store{c.encoding};
        // Bypasses store_token, which refuses malformed text and so could not produce such a
        // record.
        store.records[kTarget] = c.secret;
        const auto read = load_token(store);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error(), texts::kBadEncoding) << c.name;
    }
}

}  // namespace
}  // namespace marivane
