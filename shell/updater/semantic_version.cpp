/*
 * Parses version text into three numbers plus pre-release identifiers and orders the results. The
 * parser peels the text from the right: it cuts at the first plus sign, then at the first dash,
 * and requires three numbers in what is left. Build metadata is checked but not stored, so the
 * ordering cannot see it. The ordering relies on the parser having refused leading zeros, because
 * it compares numeric identifiers by length first.
 */
#include "semantic_version.h"

#include <algorithm>
#include <charconv>

namespace marivane::shell {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero.
std::optional<uint64_t> number(std::string_view s) {
    // A lone "0" passes and "01" does not.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Digits too large for 64 bits set ec, so such a version is refused instead of wrapping round.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Empty parts are kept ("a..b" gives "a", "", "b"), which lets callers refuse them. The views
// point into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // Without leading zeros the longer number is the larger: "11" beats "2". No conversion
        // means no overflow.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& o) const {
    if (auto c = major <=> o.major; c != 0) return c;
    if (auto c = minor <=> o.minor; c != 0) return c;
    if (auto c = patch <=> o.patch; c != 0) return c;
    if (prerelease.empty() != o.prerelease.empty()) {
        return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const size_t n = std::min(prerelease.size(), o.prerelease.size());
    for (size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(prerelease[i], o.prerelease[i]); c != 0) return c;
    }
    // With all shared identifiers equal, the longer list ranks higher: alpha is below alpha.1.
    return prerelease.size() <=> o.prerelease.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // The plus sign goes first because metadata may contain dashes: "1.0.0+a-b" has no
    // pre-release.
    const size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.')) {
            if (!identifier_chars(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemanticVersion v;
    const size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
            v.prerelease.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace marivane::shell
