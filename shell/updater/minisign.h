#pragma once
// Minisign public keys and signatures (Ed25519; the legacy form signs the data itself, the
// prehashed form signs its BLAKE2b-512 digest) and their verification with libgcrypt.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace marivane::shell {

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<uint8_t, 32> key{};
};

enum class MinisignAlgorithm { Legacy, Prehashed };

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
    MinisignKeyId key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};  // over `signature` followed by the trusted comment
};

// The key file's text: an untrusted comment line, then the Base64 key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The signature file's text: untrusted comment, Base64 signature, trusted comment, Base64 global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks, in this order, that the key ids match, that the signature covers `data` and that
// the trusted comment is the signer's; the error says which check failed.
Result<Unit> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

// Checks only that the key ids match and that the trusted comment is the signer's: enough to
// rely on the comment before the data itself has been fetched.
Result<Unit> verify_minisign_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature);

}  // namespace marivane::shell
