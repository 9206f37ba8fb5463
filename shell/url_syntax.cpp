/*
 * Checks an absolute URL by cutting pieces off it and testing each against the characters its
 * place allows; nothing is decoded or repaired, and the first bad piece rejects the whole text.
 * parse_url takes the scheme from url_scheme, cuts the fragment and the query from the end, then
 * splits what is left into authority and path. Inside the authority, host_of separates the port
 * from the host.
 */
#include "url_syntax.h"

#include <utility>

namespace marivane::shell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// True when every character of `text` is unreserved, a sub-delimiter, one of `extra`, or a
// complete percent escape.
bool consists_of(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the percent sign: "%4" fails on length, while "%41"
            // passes and the index moves on to its last digit.
            if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
            i += 2;
        } else if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool is_port(std::string_view port) {
    // Five digits at most keep the value under 100000, so the sum cannot overflow. An empty port
    // passes as 0, which lets "host:" through.
    if (port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// host [":" port], the host a bracketed IP literal or a registered name.
std::optional<std::string> host_of(std::string_view host_port) {
    std::string_view host = host_port;
    std::string_view port;
    if (host_port.starts_with('[')) {
        const auto close = host_port.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host_port.substr(0, close + 1);
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
        // The brackets stay in the returned host: "[::1]:80" gives "[::1]", and only the text
        // between them is tested here.
        const std::string_view literal = host.substr(1, host.size() - 2);
        if (literal.empty()) return std::nullopt;
        for (char c : literal) {
            if (!is_hex(c) && c != ':' && c != '.') return std::nullopt;
        }
    } else {
        // Splitting at the last colon leaves any earlier one in the host, where the check below
        // refuses it: "a:b:80" fails on "a:b".
        if (const auto colon = host_port.rfind(':'); colon != std::string_view::npos) {
            host = host_port.substr(0, colon);
            port = host_port.substr(colon + 1);
        }
        if (!consists_of(host, "")) return std::nullopt;
    }
    if (!is_port(port)) return std::nullopt;
    return std::string(host);
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view text) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":"
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text.front())) return std::nullopt;
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

std::optional<UrlParts> parse_url(std::string_view text) {
    auto scheme = url_scheme(text);
    if (!scheme) return std::nullopt;
    UrlParts parts;
    parts.scheme = std::move(*scheme);
    // Lower-casing keeps the length, so the scheme's size plus one skips exactly the scheme and
    // its colon.
    std::string_view rest = text.substr(parts.scheme.size() + 1);

    // An optional fragment after the first "#", then an optional query after the first "?".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment goes first because it may itself contain "?": in "a:b#c?d" there is no
        // query.
        if (!consists_of(rest.substr(hash + 1), ":@/?")) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        if (!consists_of(rest.substr(question + 1), ":@/?")) return std::nullopt;
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        const std::string_view after = rest.substr(2);
        const auto slash = after.find('/');
        std::string_view authority = after.substr(0, slash);
        // This must run while authority still includes the user name and port, as its size marks
        // where the path starts. Without a slash the path is empty and passes.
        if (!consists_of(after.substr(authority.size()), ":@/")) return std::nullopt;
        // The last "@" ends the user part; an earlier one stays in that part and is refused, as in
        // "a@b@host".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (!consists_of(authority.substr(0, at), ":")) return std::nullopt;
            authority = authority.substr(at + 1);
        }
        parts.host = host_of(authority);
        if (!parts.host) return std::nullopt;
    } else if (!consists_of(rest, ":@/")) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace marivane::shell
