#include "active_window_rules.h"

namespace marivane {

std::string app_name_from_path(std::string_view path) {
    const auto separator = path.find_last_of("\\/");
    const std::string_view component = separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (component.empty()) return kUnknownAppName;
    const auto dot = component.rfind('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return std::string(component);
    return std::string(component.substr(0, dot));
}

}  // namespace marivane
