#include <gtest/gtest.h>

#include <set>

#include "shell/app_context.h"
#include "shell/opener_scope.h"
#include "shell/permissions.h"

namespace marivane::shell {
namespace {

TEST(Permissions, GrantsExactly98DistinctBuiltinsToTheMainWindow) {
    const PermissionSet set = agent_permissions();
    ASSERT_EQ(set.grants.size(), 1u);
    const std::set<std::string> distinct(set.grants[0].commands.begin(), set.grants[0].commands.end());
    EXPECT_EQ(distinct.size(), 98u);
    EXPECT_EQ(set.grants[0].commands.size(), 98u);
}

TEST(Permissions, ChecksCommandWindowAndOrigin) {
    const PermissionSet set = agent_permissions();
    struct Case {
        const char* label;
        bool local;
        const char* command;
        bool allowed;
    };
    const Case cases[] = {
        {"main", true, "plugin:window|close", true},
        {"main", true, "plugin:window|minimize", true},
        {"main", true, "plugin:window|start_dragging", true},
        {"main", true, "plugin:window|set_fullscreen", true},
        {"main", true, "plugin:app|version", true},
        {"main", true, "plugin:opener|open_url", true},
        {"main", true, "plugin:updater|check", true},
        {"main", true, "plugin:updater|download_and_install", true},
        {"main", true, "plugin:window|set_size", false},
        {"main", true, "plugin:window|set_position", false},
        {"main", true, "plugin:window|hide", false},
        {"main", true, "plugin:process|restart", false},
        {"main", true, "plugin:window|Close", false},
        {"main", true, "window|close", false},
        {"main", false, "plugin:app|version", false},
        {"other", true, "plugin:app|version", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.allows(c.label, c.local, c.command), c.allowed) << c.label << ' ' << c.local << ' ' << c.command;
    }
}

TEST(OpenerScope, AcceptsWebMailAndPhoneAddressesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.test/a", true}, {"http://127.0.0.1:47800/signup", true}, {"HTTPS://EXAMPLE.TEST", true},
        {"mailto:someone@example.test", true}, {"tel:+331234", true},           {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},        {"marivane://app/index.html", false}, {"https:", false},
        {"", false},                           {" https://example.test", false},  {"ftp://example.test", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_scope_allows(url), allowed) << url;
}

TEST(AppContext, HoldsTheAgentsIdentityAndWindow) {
    const AppContext context = create_app_context();
    EXPECT_EQ(context.product_name, "Marivane");
    EXPECT_EQ(context.version, "0.1.2");
    EXPECT_EQ(context.identifier, "com.marivane.desktop-agent");
    EXPECT_EQ(context.package_name, "desktop-agent");
    EXPECT_EQ(context.updater.current_version, "0.1.2");
    const WindowConfig& w = context.main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Marivane Desktop Agent");
    EXPECT_EQ(w.start_page, "/index.html");
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(360, 720));
    EXPECT_FALSE(w.resizable || w.maximizable || w.decorations || w.skip_taskbar);
    EXPECT_TRUE(w.minimizable && w.visible && w.focused);
    EXPECT_EQ(context.default_icon.rgba.size(), 1024u);
    ASSERT_NE(context.assets, nullptr);
    EXPECT_TRUE(context.assets->lookup(w.start_page).has_value());
}

}  // namespace
}  // namespace marivane::shell
