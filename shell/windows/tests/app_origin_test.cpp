// The address rules of the Windows shell: which pages are the app's own, and which asset a
// request asks for.
#include <gtest/gtest.h>

#include "shell/windows/app_origin.h"

namespace {

using namespace marivane::win;

// The host compares without regard to case, and everything between the slashes and the path has to
// match. A longer host that merely starts with the app's, a user part before an @, and the app's
// address inside another page's path are therefore all foreign.
TEST(AppOrigin, OnlyTheAppsOwnPagesAreLocal) {
    struct Case {
        const char* url;
        bool local;
    } cases[] = {
        {"http://marivane.localhost/index.html", true},
        {"http://MARIVANE.localhost/assets/index-1.js?v=2", true},
        {"HTTP://marivane.localhost", true},
        {"https://marivane.localhost/index.html", false},     // another scheme is another origin
        {"http://marivane.localhost:8080/index.html", false}, // and so is another port
        {"http://marivane.localhost.evil.test/index.html", false},
        {"http://marivane.localhost@evil.test/index.html", false},
        {"http://evil.test/http://marivane.localhost/", false},
        {"http://127.0.0.1:47800/api/agent/activity", false},
        {"about:blank", false},
        {"data:text/html,<p>", false},
        {"file:///C:/index.html", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_url(c.url), c.local) << c.url;
}

// The origin keeps scheme, lower-cased host and an explicit port, and drops path, query and
// fragment. An address without a host, or with a user part, gives nullopt rather than a partial
// origin.
TEST(AppOrigin, OriginOfAnAddress) {
    EXPECT_EQ(origin_of("http://Marivane.localhost/a?b#c"), "http://marivane.localhost");
    EXPECT_EQ(origin_of("https://example.com:8443"), "https://example.com:8443");
    EXPECT_EQ(origin_of("mailto:someone@example.com"), std::nullopt);
    EXPECT_EQ(origin_of("http://user@example.com/"), std::nullopt);
}

// The key is the path alone, so ?x=1#top falls away. An empty path and a bare slash both give the
// index path passed as second argument, and another origin gives no key.
TEST(AppOrigin, AssetKeyOfARequest) {
    struct Case {
        const char* url;
        std::optional<std::string> key;
    } cases[] = {
        {"http://marivane.localhost/index.html", "/index.html"},
        {"http://marivane.localhost/assets/index-abc.js?x=1#top", "/assets/index-abc.js"},
        {"http://marivane.localhost/", "/index.html"},
        {"http://marivane.localhost", "/index.html"},
        {"http://marivane.localhost/marivane-logo.svg", "/marivane-logo.svg"},
        {"http://127.0.0.1:47800/index.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_key_for(c.url, "/index.html"), c.key) << c.url;
}

}  // namespace
