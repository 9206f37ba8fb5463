#pragma once
// The addresses the opener may hand to the default browser.
#include <string_view>

#include "shell_ports.h"

namespace marivane::shell {

// True for "mailto:*", "tel:*", "http://*" and "https://*" (scheme compared without case),
// and only for an address that reads as one URL: web addresses need a host, and white space,
// control characters and anything else outside URL syntax refuse the address.
bool opener_scope_allows(std::string_view url);

// A page's link or navigation that leaves the app: an address in scope goes to the default
// browser; anything else is only logged, with its scheme (never the whole address).
void open_outside(ExternalOpener& opener, const std::string& url);

}  // namespace marivane::shell
