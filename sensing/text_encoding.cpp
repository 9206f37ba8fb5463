#include "text_encoding.h"

namespace marivane {

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string compound_text_to_utf8(std::string_view text) {
    enum class Set { latin1, utf8, other } set = Set::latin1;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B) {
            // An escape sequence: intermediate bytes 0x20-0x2F, then one final byte.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
            if (end >= text.size()) break;
            const std::string_view sequence = text.substr(i + 1, end - i);
            if (sequence == "%G") {
                set = Set::utf8;
            } else if (sequence == "%@" || sequence == "(B" || sequence == "-A") {
                set = Set::latin1;
            } else {
                set = Set::other;
            }
            i = end + 1;
            continue;
        }
        if (set == Set::utf8) {
            out += static_cast<char>(c);
        } else if (set == Set::latin1 || c < 0x80) {
            append_utf8(out, c);
        } else {
            append_utf8(out, 0xFFFD);
        }
        ++i;
    }
    return out;
}

}  // namespace marivane
