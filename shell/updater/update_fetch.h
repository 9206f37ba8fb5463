#pragma once
// The transport rules of the updater, the same on every platform: the platform clients never
// follow redirects themselves, so these rules see every address the updater is sent to.
#include <string>
#include <string_view>

#include "base/result.h"
#include "http_client.h"

namespace marivane::shell {

inline constexpr int kMaxRedirects = 10;

// Sends `request` and follows up to kMaxRedirects redirects (301, 302, 303, 307, 308) as GETs.
// Refused, before anything is sent there: an address that is not an http or https URL (read by
// shell/url_syntax.h), a redirect from https to http, and with `https_only` any http address
// (the first one or a redirect's).
Result<HttpResponse> fetch_following_redirects(HttpClient& http, HttpRequest request, bool https_only);

// The address a Location header names, relative to the address that answered with it.
std::string resolve_location(std::string_view base, std::string_view location);

}  // namespace marivane::shell
