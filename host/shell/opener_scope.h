#pragma once
// The addresses the opener may hand to the default browser.
#include <string_view>

namespace marivane::shell {

// True for "mailto:*", "tel:*", "http://*" and "https://*" (scheme compared without case).
bool opener_scope_allows(std::string_view url);

}  // namespace marivane::shell
