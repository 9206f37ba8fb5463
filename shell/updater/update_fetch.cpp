/*
 * Sends a request and walks its redirect chain one address at a time, putting each address through
 * the scheme rules before anything goes to it. The loop keeps the address that just answered in
 * `from`; allowed() judges the next address against it, and resolve_location() builds that next
 * address from the Location text. A client error or an answer that is not a redirect goes back
 * unchanged, whatever its status, so callers must check the status themselves.
 */
#include "update_fetch.h"

#include <algorithm>

#include "shell/url_syntax.h"
#include "updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

// The scheme in lower case ("" when the address has none).
std::string scheme_of(std::string_view url) { return url_scheme(url).value_or(""); }

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Whether the rules allow asking `url`, arriving from `from` (empty for the first address). The
// address must read as one URL by the rule the opener's scope uses too.
Result<Unit> allowed(std::string_view url, std::string_view from, bool https_only) {
    const auto parts = parse_url(url);
    // An address that does not parse gets an empty scheme, so the next test refuses it.
    const std::string scheme = parts ? parts->scheme : "";
    if (scheme != "http" && scheme != "https") return Error{std::string(texts::kUnsupportedSchemePrefix) + std::string(url)};
    // Tested before https_only, so a redirect from https to http is reported as a downgrade even
    // when http is barred altogether.
    if (scheme == "http" && scheme_of(from) == "https") return Error{std::string(texts::kDowngradeRedirectPrefix) + std::string(url)};
    if (scheme == "http" && https_only) return Error{std::string(texts::kHttpsOnlyPrefix) + std::string(url)};
    return Unit{};
}

}  // namespace

std::string resolve_location(std::string_view base, std::string_view location) {
    if (!scheme_of(location).empty()) return std::string(location);
    const std::string scheme = scheme_of(base);
    if (location.starts_with("//")) return scheme + ":" + std::string(location);
    // base = scheme "://" authority path [? query] [# fragment]
    const size_t separator = base.find("://");
    const size_t authority_start = separator == std::string_view::npos ? scheme.size() + 1 : separator + 3;
    // With no path, query or fragment the search gives npos; min() turns that into the end of the
    // base, leaving an empty path.
    const size_t path_start = std::min(base.find_first_of("/?#", authority_start), base.size());
    const std::string_view origin = base.substr(0, path_start);
    if (location.starts_with("/")) return std::string(origin) + std::string(location);
    const size_t path_end = std::min(base.find_first_of("?#", path_start), base.size());
    const std::string_view path = base.substr(path_start, path_end - path_start);
    if (location.empty() || location.starts_with("#") || location.starts_with("?"))
        return std::string(base.substr(0, path_end)) + std::string(location);
    const size_t last_slash = path.rfind('/');
    const std::string directory = last_slash == std::string_view::npos ? "/" : std::string(path.substr(0, last_slash + 1));
    return std::string(origin) + directory + std::string(location);
}

Result<HttpResponse> fetch_following_redirects(HttpClient& http, HttpRequest request, bool https_only) {
    std::string from;
    for (int hop = 0;; ++hop) {
        auto permitted = allowed(request.url, from, https_only);
        if (!permitted) return Error{permitted.error()};
        auto response = http.send(request);
        if (!response || !is_redirect(response.value().status)) return response;
        // Checked after sending, so hops 0 to 10 allow eleven requests; a redirect in the eleventh
        // answer is the error.
        if (hop == kMaxRedirects) return Error{std::string(texts::kTooManyRedirects)};
        if (response.value().location.empty()) return Error{std::string(texts::kRedirectWithoutLocation)};
        from = request.url;
        request.url = resolve_location(from, response.value().location);
        request.method = "GET";
        request.body.clear();
    }
}

}  // namespace marivane::shell
