/*
 * Decides by scheme which addresses may leave the app and hands those to the opener; refusals and
 * opener failures are logged, not returned.
 */
#include "opener_scope.h"

#include <iostream>

#include "shell_texts.h"
#include "url_syntax.h"

namespace marivane::shell {

bool opener_scope_allows(std::string_view url) {
    const auto parts = parse_url(url);
    if (!parts) return false;
    if (parts->scheme == "mailto" || parts->scheme == "tel") return true;
    if (parts->scheme == "http" || parts->scheme == "https") return parts->host && !parts->host->empty();
    return false;
}

void open_outside(ExternalOpener& opener, const std::string& url) {
    if (!opener_scope_allows(url)) {
        // Parsed again only to name the scheme; a web address refused for its missing host is
        // logged here too.
        const auto parts = parse_url(url);
        std::cerr << kShellTag << " refused to leave the app for " << (parts ? parts->scheme : "a malformed")
                  << ": address\n";
        return;
    }
    if (auto opened = opener.open(url); !opened.ok()) std::cerr << kShellTag << ' ' << opened.error() << '\n';
}

}  // namespace marivane::shell
