// Minisign key and signature parsing and Ed25519 verification, against signatures made by the minisign tool.
#include <gtest/gtest.h>

#include <vector>

#include "shell/updater/minisign.h"
#include "shell/updater/updater_texts.h"
#include "minisign_fixtures.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

// A non-void helper cannot use ASSERT, so a parse failure is recorded and an empty key returned;
// the test then goes on and fails rather than reading a value that is not there.
MinisignPublicKey key(std::string_view text) {
    auto parsed = parse_minisign_public_key(text);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? parsed.value() : MinisignPublicKey{};
}

// Works like key(): a failed parse is reported here and yields a default signature.
MinisignSignature signature(std::string_view text) {
    auto parsed = parse_minisign_signature(text);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? parsed.value() : MinisignSignature{};
}

TEST(Minisign, ReadsBothSignatureForms) {
    EXPECT_EQ(signature(fixtures::kPrehashedByA).algorithm, MinisignAlgorithm::Prehashed);
    EXPECT_EQ(signature(fixtures::kLegacyByA).algorithm, MinisignAlgorithm::Legacy);
    EXPECT_EQ(signature(fixtures::kPrehashedByA).trusted_comment, "marivane 0.2.0 linux-x86_64");
    EXPECT_EQ(signature(fixtures::kPrehashedByA).key_id, key(fixtures::kKeyA).key_id);
    // Windows line ends are read the same.
    std::string crlf;
    // Every "\n" of the fixture becomes "\r\n"; the decoded signature bytes must not change.
    for (char c : fixtures::kPrehashedByA) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(signature(crlf).signature, signature(fixtures::kPrehashedByA).signature);
}

TEST(Minisign, VerifiesOnlyTheSignersPackage) {
    const std::string package(fixtures::kPackage);
    std::string tampered = package;
    // Flips the lowest bit of the first byte, turning "M" (0x4D) into "L" (0x4C); the length stays
    // the same.
    tampered[0] ^= 0x01;
    MinisignSignature forged_comment = signature(fixtures::kPrehashedByA);
    // The package signature still matches here. Only the second signature, which covers the
    // trusted comment, can expose the change, hence the separate error text expected below.
    forged_comment.trusted_comment = "marivane 9.9.9 linux-x86_64";
    // A comment past the 64 KiB that libgcrypt's S-expressions hold must fail cleanly.
    MinisignSignature huge_comment = signature(fixtures::kPrehashedByA);
    // 100,000 added bytes exceed 65,536, so the comment cannot fit in one S-expression.
    huge_comment.trusted_comment.append(100'000, 'x');
    // Key B's key material under key A's id: the id check passes, the signature check must not.
    MinisignPublicKey b_claiming_a = key(fixtures::kKeyB);
    b_claiming_a.key_id = key(fixtures::kKeyA).key_id;

    struct Case {
        const char* name;
        MinisignPublicKey key;
        MinisignSignature signature;
        std::string data;
        // No value means that the signature must verify; otherwise this is the exact error text.
        std::optional<std::string_view> error;
    };
    // Key ids are compared before signatures: the two id mismatches expect kOtherKey, although
    // their signatures would not verify either. When the ids agree but the key material differs,
    // the expected answer is kTampered. The empty package must fail like any other changed data.
    const Case cases[] = {
        {"prehashed", key(fixtures::kKeyA), signature(fixtures::kPrehashedByA), package, std::nullopt},
        {"legacy", key(fixtures::kKeyA), signature(fixtures::kLegacyByA), package, std::nullopt},
        {"prehashed, tampered", key(fixtures::kKeyA), signature(fixtures::kPrehashedByA), tampered, texts::kTampered},
        {"legacy, tampered", key(fixtures::kKeyA), signature(fixtures::kLegacyByA), tampered, texts::kTampered},
        {"truncated", key(fixtures::kKeyA), signature(fixtures::kPrehashedByA), package.substr(1), texts::kTampered},
        {"empty package", key(fixtures::kKeyA), signature(fixtures::kLegacyByA), "", texts::kTampered},
        {"other key", key(fixtures::kKeyA), signature(fixtures::kPrehashedByB), package, texts::kOtherKey},
        {"other key's id", key(fixtures::kKeyB), signature(fixtures::kPrehashedByA), package, texts::kOtherKey},
        {"other key under our id", b_claiming_a, signature(fixtures::kPrehashedByA), package, texts::kTampered},
        {"forged trusted comment", key(fixtures::kKeyA), forged_comment, package, texts::kTrustedCommentForged},
        {"huge trusted comment", key(fixtures::kKeyA), huge_comment, package, texts::kTrustedCommentForged},
    };
    for (const auto& c : cases) {
        const auto result = verify_minisign(c.key, c.signature, c.data);
        if (c.error) {
            // Stops here on a wrongly accepted case, since the next line reads the error, which a
            // success does not have.
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(result) << c.name << ": " << result.error();
        }
    }
}

TEST(Minisign, RejectsMalformedKeysAndSignatures) {
    const std::string key_line = "RWSwslz4eycPv7PG4f04262A2qXICnCPBmcQR+0mmGC3bVv9Lh7JFzcp";
    // Apart from the empty text, each entry is a key with one thing wrong. The short key keeps 40
    // of 56 characters, which is still whole Base64 groups but gives 30 bytes instead of 42, so
    // only a length check can refuse it. The "!" entry keeps the length and breaks the alphabet.
    for (const std::string& bad : std::vector<std::string>{
             std::string(""),
             key_line + "\n",                                                   // no comment line
             "untrusted comment: k\n" + key_line.substr(0, 40) + "\n",          // short key
             "untrusted comment: k\nRWSwslz4eycPv7PG4f04262A2qXICnCPBmcQR+0mmGC3bVv9Lh7JFzc!\n",
             "untrusted comment: k\nRUSwslz4eycPv7PG4f04262A2qXICnCPBmcQR+0mmGC3bVv9Lh7JFzcp\n",  // "ED" is not a key algorithm
             "comment: k\n" + key_line + "\n",
         }) {
        EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
    }

    const std::string good(fixtures::kPrehashedByA);
    const auto line = [&](int n) {
        size_t start = 0;
        for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
        return good.substr(start, good.find('\n', start) - start);
    };
    // Dropping 4 characters removes one whole Base64 group, so the text still decodes but is 3
    // bytes short. The lines around each defect stay as they were, which leaves the defect as the
    // only reason to refuse.
    for (const std::string& bad : std::vector<std::string>{
             line(0) + "\n" + line(1) + "\n",                                           // no trusted comment
             line(0) + "\n" + line(1) + "\n" + line(2) + "\n",                          // no global signature
             line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3) + "\n",
             line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n",
             line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(4) + "\n",
             line(0) + "\nRXSwslz4eycPv11goP5zFmQdJjbKn9PI8xSArkBlf12LW/m02voy4RAFWnhEBUUJUYKKciKmvR6KUaA7aMdPg5wP80UKwfUewgc=\n" +
                 line(2) + "\n" + line(3) + "\n",                                       // unknown algorithm "Et"
         }) {
        EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
    }
}

}  // namespace
}  // namespace marivane::shell
