#pragma once
// Writes a byte vector as a compact JSON array of decimal numbers ("[137,80,78,...]").
// This carries every screenshot and live frame to the page, so it writes into one
// pre-sized buffer from a digit table instead of formatting byte by byte.
#include <cstdint>
#include <span>
#include <string>

namespace marivane {

std::string bytes_to_json_array(std::span<const std::uint8_t> bytes);

// Appends to `out` (which may already hold text); used where the array is part of a larger reply.
void append_bytes_as_json_array(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace marivane
