#pragma once
// Strict conversions between the token's UTF-8 text and the UTF-16LE bytes of the Windows record.
#include <optional>
#include <string>
#include <string_view>

namespace marivane {

// UTF-16 code units of well-formed UTF-8 text; nullopt for malformed input (overlong forms,
// encoded surrogates, values above U+10FFFF, truncated sequences).
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// The code units as little-endian bytes, without a terminating zero unit.
std::string utf16_to_le_bytes(std::u16string_view units);

// Text of little-endian UTF-16 bytes; nullopt for an odd byte count or an unpaired surrogate.
std::optional<std::string> utf16le_bytes_to_utf8(std::string_view bytes);

}  // namespace marivane
