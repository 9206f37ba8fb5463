#pragma once
// Which built-in commands ("plugin:<group>|<command>") a page may call.
#include <string>
#include <string_view>
#include <vector>

namespace marivane::shell {

struct PermissionGrant {
    std::string window_label;          // the grant applies to this window only
    bool local_origin_only = true;     // and only to pages of the app's own origin
    std::vector<std::string> commands; // full names, "plugin:window|close"
};

struct PermissionSet {
    std::vector<PermissionGrant> grants;

    // Allowed when a grant for this window names the command and, if it asks for it, the page
    // is of the app's own origin.
    bool allows(std::string_view window_label, bool page_is_local, std::string_view command) const;
};

// The agent's grant: the 98 built-in commands of the core, opener, updater and window sets,
// for the `main` window, local pages only.
PermissionSet agent_permissions();

}  // namespace marivane::shell
