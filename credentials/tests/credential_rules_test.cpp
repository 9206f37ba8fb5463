// The portable rules: text codec, identity and limits, Windows result codes.
#include <gtest/gtest.h>

#include <string>

#include "credentials/credential_identity.h"
#include "credentials/credential_texts.h"
#include "base/text_codec.h"
#include "credentials/windows_error_status.h"

namespace marivane {
namespace {

// An empty optional in units marks input that must be rejected. It differs from an empty string,
// which is valid and encodes to no units.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::optional<std::u16string> units;
};

TEST(Utf16Codec, EncodesWellFormedUtf8AndRejectsMalformed) {
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00. Among the rejected inputs, C0 80 is a two-byte form of U+0000, E0 80 AF a
    // three-byte form of the slash, and F4 90 80 80 would be U+110000, one past the last code
    // point.
    const Utf8Case cases[] = {
        {"empty", "", u""},
        {"ascii", "abc", u"abc"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"outside the BMP is a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"overlong", "\xC0\x80", std::nullopt},
        {"overlong three bytes", "\xE0\x80\xAF", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"truncated", "\xE2\x82", std::nullopt},
        {"lone continuation", "\x80", std::nullopt},
        {"invalid lead", "\xFF", std::nullopt},
        {"lead without continuation", "\xC3(", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.units) << c.name;
        // Validation and conversion must agree on each input, otherwise a token could pass one
        // check and fail the other.
        EXPECT_EQ(is_valid_utf8(c.utf8), c.units.has_value()) << c.name;
    }
}

TEST(Utf16Codec, LittleEndianBytesWithoutTerminator) {
    EXPECT_EQ(utf16_to_le_bytes(u""), "");
    // Each unit is written low byte first, so U+20AC becomes AC 20. Five units give ten bytes, and
    // the length is spelled out because of the zeros inside.
    EXPECT_EQ(utf16_to_le_bytes(u"A\u00E9\u20AC\xD83D\xDE00"),
              std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10));
}

// An empty optional in text means the bytes must be refused as a whole, with no partial or
// substituted output.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
};

TEST(Utf16Codec, DecodesLittleEndianStrictly) {
    // A high surrogate must be followed directly by a low one: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = U+1F600. A zero unit is kept as a character, because the byte count and not a
    // terminator ends the text.
    const DecodeCase cases[] = {
        {"empty", "", ""},
        {"ascii", std::string("o\0k\0", 4), "ok"},
        {"non-ASCII and a pair", std::string("\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 8), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"zero unit kept", std::string("\0\0", 2), std::string("\0", 1)},
        {"odd size", std::string("o\0k", 3), std::nullopt},
        {"high surrogate at the end", std::string("o\0\x3D\xD8", 4), std::nullopt},
        {"high surrogate before a non-surrogate", std::string("\x3D\xD8o\0", 4), std::nullopt},
        {"two high surrogates", std::string("\x3D\xD8\x3D\xD8", 4), std::nullopt},
        {"lone low surrogate", std::string("\x00\xDEo\0", 4), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16le_bytes_to_utf8(c.bytes), c.text) << c.name;
}

TEST(CredentialIdentity, FixedIdentityWithinLimits) {
    const CredentialIdentity id = auth_token_identity();
    EXPECT_EQ(id.service, "marivane.desktop.agent");
    EXPECT_EQ(id.account, "auth_token");
    // The target is the account, a dot and the service. Changing any of these strings would leave
    // tokens that are already stored under a name no longer looked up.
    EXPECT_EQ(id.target, "auth_token.marivane.desktop.agent");
    EXPECT_EQ(id.user, "auth_token");
    EXPECT_EQ(id.target_alias, "");
    // Only the presence of the service name is checked, so the rest of the comment text may change
    // freely.
    EXPECT_NE(id.comment.find("marivane.desktop.agent"), std::string::npos);
    EXPECT_EQ(check_identity_limits(id), std::nullopt);
}

// Each change edits one field of an otherwise valid identity, so the resulting text can only come
// from that field. An empty optional means the identity is within its limits.
struct LimitCase {
    const char* name;
    void (*change)(CredentialIdentity&);
    std::optional<std::string> text;
};

TEST(CredentialIdentity, LimitsCountUtf8Bytes) {
    // Static storage lets the lambdas in the table use this helper without capturing it. A lambda
    // with a capture would not convert to the plain function pointer in LimitCase.
    static const auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    // Limits are inclusive and count UTF-8 bytes: 257 two-byte characters make 514 bytes against
    // 513, and 129 make 258 against 256.
    const LimitCase cases[] = {
        {"user at 513 bytes", [](CredentialIdentity& id) { id.user = std::string(513, 'u'); }, std::nullopt},
        {"user at 514 bytes", [](CredentialIdentity& id) { id.user = std::string(514, 'u'); },
         "Attribute 'user' is longer than platform limit of 513 chars"},
        {"user of 257 two-byte characters", [](CredentialIdentity& id) { id.user = repeat("\xC3\xA9", 257); },
         "Attribute 'user' is longer than platform limit of 513 chars"},
        {"empty target", [](CredentialIdentity& id) { id.target.clear(); },
         "Attribute target is invalid: cannot be empty"},
        {"target at 32,767 bytes", [](CredentialIdentity& id) { id.target = std::string(32767, 't'); }, std::nullopt},
        {"target at 32,768 bytes", [](CredentialIdentity& id) { id.target = std::string(32768, 't'); },
         "Attribute 'target' is longer than platform limit of 32767 chars"},
        {"alias at 257 bytes", [](CredentialIdentity& id) { id.target_alias = std::string(257, 'a'); },
         "Attribute 'target alias' is longer than platform limit of 256 chars"},
        {"comment at 256 bytes", [](CredentialIdentity& id) { id.comment = std::string(256, 'c'); }, std::nullopt},
        {"comment of 129 two-byte characters", [](CredentialIdentity& id) { id.comment = repeat("\xC3\xA9", 129); },
         "Attribute 'comment' is longer than platform limit of 256 chars"},
    };
    for (const auto& c : cases) {
        // Starts from a fresh identity each time, so one case's change does not carry over into
        // the next.
        CredentialIdentity id = auth_token_identity();
        c.change(id);
        EXPECT_EQ(check_identity_limits(id), c.text) << c.name;
    }
    // The argument is a number of UTF-16 units, while the text gives the limit in bytes: 1,280
    // units are 2,560 bytes.
    EXPECT_EQ(check_password_limit(1280), std::nullopt);
    EXPECT_EQ(check_password_limit(1281), "Attribute 'password' is longer than platform limit of 2560 chars");
}

// The cause is empty for not_found, where the kind alone says everything.
struct CodeCase {
    std::uint32_t code;
    StoreCode kind;
    std::string cause;
};

TEST(WindowsErrorStatus, MapsResultCodes) {
    // Only 1168 and 1312 have a kind of their own, and the others are failures, named or not.
    // Codes without a name are printed as unsigned decimals, so the largest one reads 4294967295
    // and not -1.
    const CodeCase cases[] = {
        {87, StoreCode::failure, "Windows ERROR_INVALID_PARAMETER"},
        {1004, StoreCode::failure, "Windows ERROR_INVALID_FLAGS"},
        {1168, StoreCode::not_found, ""},
        {1312, StoreCode::no_access, "Windows ERROR_NO_SUCH_LOGON_SESSION"},
        {2202, StoreCode::failure, "Windows ERROR_BAD_USERNAME"},
        {5, StoreCode::failure, "Windows error code 5"},
        {4294967295u, StoreCode::failure, "Windows error code 4294967295"},
    };
    for (const auto& c : cases) {
        const StoreStatus status = status_for_windows_error(c.code);
        EXPECT_EQ(status.code, c.kind) << c.code;
        EXPECT_EQ(status.cause, c.cause) << c.code;
    }
    // Not reached through the store, but the code text exists for completeness.
    EXPECT_EQ(windows_error_code_text(1168), "Windows ERROR_NOT_FOUND");
}

}  // namespace
}  // namespace marivane
