#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding) decoding for keys and signatures.
#include <optional>
#include <string>
#include <string_view>

namespace marivane::shell {

// Decodes strict Base64; nothing for a wrong character, a wrong length or bad padding.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace marivane::shell
