/*
 * Decides whether a page in a given window may call a built-in command. The table of groups is
 * expanded into full command names inside one grant, and the check compares whole names exactly,
 * so no prefix or pattern grants anything. A command missing from the table is refused.
 */
#include "permissions.h"

#include <utility>

namespace marivane::shell {
namespace {

struct Group {
    const char* name;
    std::vector<const char*> commands;
};

// Built on the first call and kept, so the returned reference stays valid. The same command name
// may stand in several groups: "close" under resources and under window are two separate
// permissions.
const std::vector<Group>& granted_commands() {
    static const std::vector<Group> groups = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
      "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "scale_factor", "set_fullscreen", "start_dragging", "theme", "title"}},
    };
    return groups;
}

}  // namespace

// Grants only add up: one that does not fit is skipped, not taken as a refusal, so a later grant
// can still allow the command. With no grants at all, everything is refused.
bool PermissionSet::allows(std::string_view window_label, bool page_is_local, std::string_view command) const {
    for (const PermissionGrant& grant : grants) {
        if (grant.window_label != window_label) continue;
        if (grant.local_origin_only && !page_is_local) continue;
        for (const std::string& granted : grant.commands) {
            if (granted == command) return true;
        }
    }
    return false;
}

PermissionSet agent_permissions() {
    // The label is compared exactly, so a window with another label gets none of these commands.
    PermissionGrant grant{.window_label = "main", .local_origin_only = true, .commands = {}};
    for (const Group& group : granted_commands()) {
        for (const char* command : group.commands) {
            // Group "window" and command "close" become "plugin:window|close", the form allows()
            // compares with.
            grant.commands.push_back(std::string("plugin:") + group.name + "|" + command);
        }
    }
    return PermissionSet{{std::move(grant)}};
}

}  // namespace marivane::shell
