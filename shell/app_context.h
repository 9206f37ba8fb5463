#pragma once
// Everything the shell needs to know about this application, fixed at build time.
#include <cstdint>
#include <string>
#include <vector>

#include "asset_table.h"
#include "permissions.h"
#include "updater/updater_plugin.h"

namespace marivane::shell {

struct WindowConfig {
    std::string label;
    std::string title;
    std::string start_page;  // asset key of the first page
    int width = 0;           // inner size in logical pixels; also the minimum and maximum
    int height = 0;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = true;
    bool decorations = false;
    bool shadow = true;
    bool visible = true;
    bool focused = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool zoom_hotkeys_enabled = false;
};

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // row by row from the top
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    WindowConfig main_window;
    UpdaterSettings updater;
    const AssetTable* assets = nullptr;
    WindowIcon default_icon;
    PermissionSet permissions;
};

// The agent's context over the assets embedded at build time.
AppContext create_app_context();
AppContext create_app_context(const AssetTable& assets);

}  // namespace marivane::shell
