#include "json_bytes.h"

#include <array>
#include <cstring>

namespace marivane {
namespace {

// Each entry: the decimal text of the byte followed by a comma, and its length including the comma.
struct DigitEntry {
    char text[4];
    std::uint8_t length;
};

constexpr std::array<DigitEntry, 256> make_digit_table() {
    std::array<DigitEntry, 256> table{};
    for (int value = 0; value < 256; ++value) {
        DigitEntry entry{};
        int n = 0;
        if (value >= 100) entry.text[n++] = static_cast<char>('0' + value / 100);
        if (value >= 10) entry.text[n++] = static_cast<char>('0' + (value / 10) % 10);
        entry.text[n++] = static_cast<char>('0' + value % 10);
        entry.text[n++] = ',';
        for (int i = n; i < 4; ++i) entry.text[i] = ',';
        entry.length = static_cast<std::uint8_t>(n);
        table[value] = entry;
    }
    return table;
}

constexpr auto kDigits = make_digit_table();

}  // namespace

void append_bytes_as_json_array(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    // Worst case 4 characters per byte ("255,") plus the two brackets.
    out.resize(start + bytes.size() * 4 + 2);
    char* p = out.data() + start;
    *p++ = '[';
    for (std::uint8_t b : bytes) {
        const DigitEntry& e = kDigits[b];
        std::memcpy(p, e.text, 4);  // fixed-size copy; only `length` characters are kept
        p += e.length;
    }
    if (!bytes.empty()) --p;  // drop the trailing comma
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string bytes_to_json_array(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_bytes_as_json_array(out, bytes);
    return out;
}

}  // namespace marivane
