/*
 * Allows mailto and tel addresses by scheme alone, http and https only with a non-empty host, and
 * refuses everything else.
 */
#include "opener_scope.h"

#include "url_syntax.h"

namespace marivane::shell {

bool opener_scope_allows(std::string_view url) {
    const auto parts = parse_url(url);
    if (!parts) return false;
    if (parts->scheme == "mailto" || parts->scheme == "tel") return true;
    if (parts->scheme == "http" || parts->scheme == "https") return parts->host && !parts->host->empty();
    return false;
}

}  // namespace marivane::shell
