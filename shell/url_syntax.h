#pragma once
// A strict reader of absolute URLs (RFC 3986 syntax, ASCII only). Used before an address
// leaves the agent for the system's default handler or is fetched by the updater, so the
// handler and the HTTP client see exactly the address that was checked: nothing they might
// read differently (white space, control characters, quotes, backslashes, stray percent
// signs) gets through.
#include <optional>
#include <string>
#include <string_view>

namespace marivane::shell {

struct UrlParts {
    std::string scheme;              // lower case
    std::optional<std::string> host;  // when the URL has an authority ("//...")
};

// The URL's parts, or nothing when `text` is not an absolute URL in that syntax.
std::optional<UrlParts> parse_url(std::string_view text);

// The scheme before the first ":" in lower case, or nothing when `text` does not start with
// one (ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )): tells an absolute address from a relative one.
std::optional<std::string> url_scheme(std::string_view text);

}  // namespace marivane::shell
