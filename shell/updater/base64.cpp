/*
 * Decodes Base64 by packing four 6-bit values at a time into three bytes, using a table built at
 * compile time. The length and the padding are settled first, so the main loop sees only data
 * characters and the tail after it handles a last group of two or three.
 */
#include "base64.h"

#include <array>
#include <cstdint>

namespace marivane::shell {
namespace {

// Maps each byte value to its 6-bit number, or -1 outside the alphabet. '=' is also -1, so padding
// anywhere but the end fails the lookup.
constexpr std::array<int8_t, 256> make_table() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const int8_t v = kTable[static_cast<uint8_t>(text[i])];
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>(bits >> 8));
            out.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // The leftover bits that padding stands for must be zero (canonical encoding).
    if (count == 3) {
        if (bits & 0x3) return std::nullopt;
        out.push_back(static_cast<char>(bits >> 10));
        out.push_back(static_cast<char>(bits >> 2));
    } else if (count == 2) {
        // Two characters carry 12 bits, of which 8 are data. "TQ==" gives 19 and 16, so bits is
        // 1232; its low four bits are zero and 1232 >> 4 is 77, 'M'.
        if (bits & 0xF) return std::nullopt;
        out.push_back(static_cast<char>(bits >> 4));
    } else if (count != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace marivane::shell
