#pragma once
#include <optional>
#include <string>

namespace marivane {

// The window in front of the user, as the page receives it.
struct ActiveWindowInfo {
    std::string app_name;
    std::string window_title;
    std::string process_path;
    std::optional<std::string> browser_url;
    bool operator==(const ActiveWindowInfo&) const = default;
};

// {"app_name":...,"window_title":...,"process_path":...,"browser_url":null|"..."}, keys in this order.
std::string to_wire_json(const ActiveWindowInfo& info);

}  // namespace marivane
