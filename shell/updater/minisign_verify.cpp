// Ed25519 and BLAKE2b-512 through libgcrypt.
#include <gcrypt.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "minisign.h"
#include "updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

// Lets unique_ptr release libgcrypt's handles on every return path; the deleters further down do
// the same for their types.
struct SexpFree {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;

// Must run before other libgcrypt calls; both public verification functions start with it.
// call_once makes concurrent first calls wait until the setup is complete.
void ensure_gcrypt_ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Another library in the process (the keyring client) may have set libgcrypt up already.
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
        // gcry_check_version also initialises the library, so it comes before the settings, and
        // the finished mark comes last. Secure memory is not needed for the public keys and
        // signatures handled here.
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Verifies a short message through S-expressions; verify_minisign uses it for the 64-byte digest.
// A failure to build an expression counts as an invalid signature.
bool ed25519_verify(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 64>& signature,
                    const void* message, size_t size) {
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32, key.data())) {
        return false;
    }
    // Takes ownership at once, since raw is reused for the next expression.
    Sexp pub(raw);
    // The first 32 bytes of the signature are the point R, the last 32 the scalar S.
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

struct MpiFree {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct PointFree {
    void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
struct CtxFree {
    void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
struct MdFree {
    void operator()(gcry_md_hd_t h) const { gcry_md_close(h); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiFree>;
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointFree>;
using Ctx = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxFree>;
using Md = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, MdFree>;

// A little-endian number (the Ed25519 encoding of scalars) as an MPI.
Mpi little_endian_mpi(const uint8_t* bytes, size_t size) {
    std::string big(reinterpret_cast<const char*>(bytes), size);
    // The scan below expects the most significant byte first. Bytes 01 02 stand for 0x0201, or
    // 513, and become 02 01.
    std::reverse(big.begin(), big.end());
    gcry_mpi_t m = nullptr;
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr)) return nullptr;
    return Mpi(m);
}

Point decode_point(const uint8_t* encoded, gcry_ctx_t ctx) {
    // The length is given in bits: 256 means that encoded must provide 32 bytes.
    Mpi raw(gcry_mpi_set_opaque_copy(nullptr, encoded, 256));
    Point point(gcry_mpi_point_new(0));
    if (!raw || !point || gcry_mpi_ec_decode_point(point.get(), raw.get(), ctx)) return nullptr;
    return point;
}

// Ed25519 verification of a message of any size: [S]B == R + [k]A with k = SHA-512(R || A || M)
// mod n. libgcrypt's S-expression interface caps a value at 64 KiB, which a package in the
// legacy form (signed as a whole, not as its digest) exceeds, so the check is made on the
// curve directly and the message is only streamed through the hash.
bool ed25519_verify_stream(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 64>& signature,
                           std::string_view message) {
    gcry_ctx_t raw_ctx = nullptr;
    if (gcry_mpi_ec_new(&raw_ctx, nullptr, "Ed25519")) return false;
    Ctx ctx(raw_ctx);
    Point a = decode_point(key.data(), ctx.get());
    Point r = decode_point(signature.data(), ctx.get());
    // A key or R that does not decode to a point ends the check here, before any arithmetic uses
    // it.
    if (!a || !r || !gcry_mpi_ec_curve_point(a.get(), ctx.get())) return false;

    // The final 1 asks for a copy, so the wrapper may release it independently of the context.
    Mpi n(gcry_mpi_ec_get_mpi("n", ctx.get(), 1));
    Point g(gcry_mpi_ec_get_point("g", ctx.get(), 1));
    Mpi s = little_endian_mpi(signature.data() + 32, 32);
    // S must be below the group order n. S + n would satisfy the same equation, giving one message
    // a second valid signature.
    if (!n || !g || !s || gcry_mpi_cmp(s.get(), n.get()) >= 0) return false;

    gcry_md_hd_t raw_md = nullptr;
    if (gcry_md_open(&raw_md, GCRY_MD_SHA512, 0)) return false;
    Md md(raw_md);
    // The hash depends on this order: R, then the public key, then the message.
    gcry_md_write(md.get(), signature.data(), 32);
    gcry_md_write(md.get(), key.data(), 32);
    gcry_md_write(md.get(), message.data(), message.size());
    // gcry_md_read finalises the hash and returns a buffer owned by md; the conversion copies it.
    // The 64-byte result is then reduced modulo n.
    Mpi k = little_endian_mpi(gcry_md_read(md.get(), GCRY_MD_SHA512), 64);
    if (!k) return false;
    gcry_mpi_mod(k.get(), k.get(), n.get());

    Point sb(gcry_mpi_point_new(0)), ka(gcry_mpi_point_new(0)), rka(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(sb.get(), s.get(), g.get(), ctx.get());
    gcry_mpi_ec_mul(ka.get(), k.get(), a.get(), ctx.get());
    gcry_mpi_ec_add(rka.get(), r.get(), ka.get(), ctx.get());
    Mpi x1(gcry_mpi_new(0)), y1(gcry_mpi_new(0)), x2(gcry_mpi_new(0)), y2(gcry_mpi_new(0));
    // Projective coordinates can describe one point in several ways, so both sides are converted
    // to affine form before they are compared.
    if (gcry_mpi_ec_get_affine(x1.get(), y1.get(), sb.get(), ctx.get()) ||
        gcry_mpi_ec_get_affine(x2.get(), y2.get(), rka.get(), ctx.get())) {
        return false;
    }
    // Both coordinates matter: a point and its negative share the same y.
    return gcry_mpi_cmp(x1.get(), x2.get()) == 0 && gcry_mpi_cmp(y1.get(), y2.get()) == 0;
}

}  // namespace

Result<Unit> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
    ensure_gcrypt_ready();
    // The id is only a label that gives a clearer error for the wrong key; acceptance still rests
    // on the signature checks.
    if (key.key_id != signature.key_id) return Error{std::string(texts::kOtherKey)};

    bool valid = false;
    // The signature's algorithm tag selects what was signed: the 64-byte digest, or the data
    // itself, which can be too long for the S-expression route.
    if (signature.algorithm == MinisignAlgorithm::Prehashed) {
        std::array<uint8_t, 64> digest{};
        gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
        valid = ed25519_verify(key.key, signature.signature, digest.data(), digest.size());
    } else {
        valid = ed25519_verify_stream(key.key, signature.signature, data);
    }
    // Data that fails is reported before the comment is examined, so success means both signatures
    // hold.
    if (!valid) return Error{std::string(texts::kTampered)};
    return verify_minisign_trusted_comment(key, signature);
}

Result<Unit> verify_minisign_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature) {
    ensure_gcrypt_ready();
    if (key.key_id != signature.key_id) return Error{std::string(texts::kOtherKey)};
    // The trusted comment comes from the manifest and may be of any length: the streamed check
    // has no size limit.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    // The comment follows the 64 signature bytes without a separator, so a 10-byte comment gives a
    // 74-byte message. This ties the comment to this one signature.
    global_message += signature.trusted_comment;
    if (!ed25519_verify_stream(key.key, signature.global_signature, global_message)) {
        return Error{std::string(texts::kTrustedCommentForged)};
    }
    return Unit{};
}

}  // namespace marivane::shell
