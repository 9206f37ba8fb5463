// Parsing of minisign key and signature files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base64.h"
#include "minisign.h"

namespace marivane::shell {
namespace {

// The trailing space is part of the prefix, so a line that ends right after the colon is rejected.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Returns views into text, so the caller must keep it alive while using them. A carriage return
// before the line break is dropped, as are empty lines at the end; empty lines elsewhere stay and
// count towards the line totals the parsers check.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Copies exactly N bytes without checking bounds; callers verify the decoded size first.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, const std::string& bytes, size_t offset) {
    std::memcpy(out.data(), bytes.data() + offset, N);
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 2) return Error{"expected an untrusted comment line and a key line"};
    if (!lines[0].starts_with(kUntrusted)) return Error{"the first line is not an untrusted comment"};
    const auto bytes = base64_decode(lines[1]);
    // 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte key, which explains the
    // offsets 2 and 10 below.
    if (!bytes || bytes->size() != 42) return Error{"the key line is not a Base64 minisign key"};
    if (bytes->compare(0, 2, "Ed") != 0) return Error{"the key is not an Ed25519 minisign key"};
    MinisignPublicKey key;
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 10);
    return key;
}

// Checks structure only; whether the signatures hold is decided by verify_minisign.
Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4) return Error{"expected four lines (comments, signature, global signature)"};
    if (!lines[0].starts_with(kUntrusted)) return Error{"the first line is not an untrusted comment"};
    if (!lines[2].starts_with(kTrusted)) return Error{"the third line is not a trusted comment"};
    const auto sig = base64_decode(lines[1]);
    // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature.
    if (!sig || sig->size() != 74) return Error{"the signature line is not a Base64 minisign signature"};
    MinisignSignature out;
    // The tags differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (sig->compare(0, 2, "Ed") == 0) {
        out.algorithm = MinisignAlgorithm::Legacy;
    } else if (sig->compare(0, 2, "ED") == 0) {
        out.algorithm = MinisignAlgorithm::Prehashed;
    } else {
        return Error{"unsupported signature algorithm"};
    }
    copy_into(out.key_id, *sig, 2);
    copy_into(out.signature, *sig, 10);
    // The prefix is removed because the global signature covers only the comment's text, which
    // verification appends to the signature bytes as stored here.
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    const auto global = base64_decode(lines[3]);
    // This line has no tag or key id, so the copy starts at offset 0.
    if (!global || global->size() != 64) return Error{"the global signature line is not Base64 of 64 bytes"};
    copy_into(out.global_signature, *global, 0);
    return out;
}

}  // namespace marivane::shell
