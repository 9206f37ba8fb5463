// Ed25519 and BLAKE2b-512 through libgcrypt.
#include <gcrypt.h>

#include <memory>
#include <mutex>
#include <string>

#include "minisign.h"
#include "updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

struct SexpFree {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;

void ensure_gcrypt_ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Another library in the process (the keyring client) may have set libgcrypt up already.
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
        // gcry_check_version starts libgcrypt's initialisation, so it comes before the settings,
        // and the finished mark comes last.
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Builds libgcrypt expressions for key, signature and message; the 64 signature bytes are split
// into r (first 32) and s (last 32). A failed build counts as an invalid signature.
bool ed25519_verify(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 64>& signature,
                    const void* message, size_t size) {
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32, key.data())) {
        return false;
    }
    // Ownership moves to pub before raw is reused for the next expression.
    Sexp pub(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32)) {
        return false;
    }
    Sexp sig(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))", static_cast<int>(size),
                        message)) {
        return false;
    }
    Sexp data(raw);
    return gcry_pk_verify(sig.get(), data.get(), pub.get()) == 0;
}

}  // namespace

Result<Unit> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
    ensure_gcrypt_ready();
    // The key id is only a label, so a match proves nothing; a mismatch gives a clearer error than
    // a failed signature check.
    if (key.key_id != signature.key_id) return Error{std::string(texts::kOtherKey)};

    bool valid = false;
    // A prehashed signature covers the 64-byte BLAKE2b digest, a legacy one the data itself.
    if (signature.algorithm == MinisignAlgorithm::Prehashed) {
        std::array<uint8_t, 64> digest{};
        gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
        valid = ed25519_verify(key.key, signature.signature, digest.data(), digest.size());
    } else {
        valid = ed25519_verify(key.key, signature.signature, data.data(), data.size());
    }
    if (!valid) return Error{std::string(texts::kTampered)};

    // The global signature covers the 64 signature bytes followed by the trusted comment, which
    // ties the comment to this signature. The explicit length matters because signature bytes may
    // be zero.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global_message += signature.trusted_comment;
    if (!ed25519_verify(key.key, signature.global_signature, global_message.data(), global_message.size())) {
        return Error{std::string(texts::kTrustedCommentForged)};
    }
    return Unit{};
}

}  // namespace marivane::shell
