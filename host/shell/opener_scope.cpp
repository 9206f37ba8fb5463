#include "opener_scope.h"

#include <array>
#include <cctype>

namespace marivane::shell {

bool opener_scope_allows(std::string_view url) {
    static constexpr std::array<std::string_view, 4> kPrefixes{"mailto:", "tel:", "http://", "https://"};
    for (std::string_view prefix : kPrefixes) {
        if (url.size() < prefix.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(url[i])) == prefix[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace marivane::shell
