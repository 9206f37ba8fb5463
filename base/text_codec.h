#pragma once
// The one UTF-8 / UTF-16 codec. Two rules, chosen by the caller:
// - strict (the stored token): malformed input is refused, nothing is guessed;
// - replacing (texts from the OS, Win32 and engine calls): whatever cannot be decoded
//   becomes U+FFFD, so a stray byte or surrogate half never loses the rest of the text.
#include <optional>
#include <string>
#include <string_view>

namespace marivane {

// Appends one Unicode scalar value as UTF-8 (the caller has checked it is one).
void append_utf8(std::string& out, char32_t cp);

// Replacing: an unpaired surrogate half becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Replacing: each byte that does not start a well-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16_replacing(std::string_view utf8);

// Strict: UTF-16 code units of well-formed UTF-8 text; nullopt for malformed input (overlong
// forms, encoded surrogates, values above U+10FFFF, truncated sequences).
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// The code units as little-endian bytes, without a terminating zero unit.
std::string utf16_to_le_bytes(std::u16string_view units);

// Strict: text of little-endian UTF-16 bytes; nullopt for an odd byte count or an unpaired
// surrogate.
std::optional<std::string> utf16le_bytes_to_utf8(std::string_view bytes);

}  // namespace marivane
