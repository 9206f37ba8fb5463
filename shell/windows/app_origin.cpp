#include "app_origin.h"

#include <algorithm>
#include <cctype>

namespace marivane::win {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values, hence the unsigned char parameter for bytes
    // above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    const auto authority_start = scheme_end + 3;
    const auto authority_end = url.find_first_of("/?#", authority_start);
    const std::string_view authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                                       ? std::string_view::npos
                                                                       : authority_end - authority_start);
    if (authority.empty()) return std::nullopt;
    // A user name makes "http://marivane.localhost@elsewhere" look local to a prefix test.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    return lower(url.substr(0, scheme_end)) + "://" + lower(authority);
}

bool is_app_url(std::string_view url) {
    const auto origin = origin_of(url);
    return origin && *origin == kAppOrigin;
}

std::optional<std::string> asset_key_for(std::string_view url, std::string_view start_page) {
    if (!is_app_url(url)) return std::nullopt;
    // The origin test has already proved that "://" is present, so adding 3 lands on the
    // authority.
    const auto path_start = url.find('/', url.find("://") + 3);
    if (path_start == std::string_view::npos) return std::string(start_page);
    std::string_view path = url.substr(path_start);
    // "/a.js?v=1" becomes "/a.js"; letter case and percent escapes are kept as they came.
    path = path.substr(0, path.find_first_of("?#"));
    if (path == "/") return std::string(start_page);
    return std::string(path);
}

}  // namespace marivane::win
