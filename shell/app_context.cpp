#include "app_context.h"

#include "app_release.h"

namespace marivane::shell {
namespace {

// A 16 x 16 default icon: a blue disc with a lighter rim on a transparent ground.
WindowIcon default_window_icon() {
    WindowIcon icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int dx = 2 * x - 15;
            const int dy = 2 * y - 15;
            const int d2 = dx * dx + dy * dy;
            if (d2 > 15 * 15) continue;
            std::uint8_t* p = &icon.rgba[static_cast<std::size_t>((y * 16 + x) * 4)];
            const bool rim = d2 > 11 * 11;
            p[0] = rim ? 0x5a : 0x2d;
            p[1] = rim ? 0x9b : 0x7e;
            p[2] = rim ? 0xfa : 0xf7;
            p[3] = 0xff;
        }
    }
    return icon;
}

}  // namespace

AppContext create_app_context(const AssetTable& assets) {
    AppContext context;
    context.product_name = "Marivane";
    context.version = std::string(app_release().version);
    context.identifier = "com.marivane.desktop-agent";
    context.package_name = "desktop-agent";
    context.main_window = WindowConfig{
        .label = "main",
        .title = "Marivane Desktop Agent",
        .start_page = "/index.html",
        .width = 360,
        .height = 720,
    };
    context.updater = UpdaterSettings{
        .endpoint = std::string(app_release().update_endpoint),
        .pubkey_base64 = std::string(app_release().update_pubkey),
        .current_version = context.version,
    };
    context.assets = &assets;
    context.default_icon = default_window_icon();
    context.permissions = agent_permissions();
    return context;
}

}  // namespace marivane::shell
