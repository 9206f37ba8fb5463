// Addresses that must never reach the system's URL handler, and ones that must.
#include <gtest/gtest.h>

#include <string>

#include "shell/opener_scope.h"
#include "shell/url_syntax.h"

namespace marivane::shell {
namespace {

TEST(OpenerScope, RefusesAddressesTheHandlerCouldReadDifferently) {
    const std::string cases[] = {
        "https://example.test/a\nhttps://evil.test",
        "https://example.test/\r\n--new-window",
        "https://example.test/a b",
        "https://example.test/\t",
        "https://example.test\v",
        std::string("https://example.test/\0x", 23),
        "https://example.test/\x7f",
        "https://example.test/\xc2\xa0",       // no-break space
        "https://example.test/\xe2\x80\xae",   // right-to-left override
        "https://example.test/\" --flag",
        "https://example.test/\"--flag",
        "https://evil.test\\@example.test/",
        "https://example.test/%zz",
        "https://example.test/%4",
        "https://exa mple.test/",
        "https://example.test:99999/",
        "https://example.test:8a/",
        "https://[::1/",
        "https://<example.test>/",
        "https://@/",
        "https:///path",
        "https:example.test",
        "http:/example.test",
        "mailto:a@example.test\r\nBcc: b@example.test",
        "tel:+33 1234",
        "1https://example.test",
        "://example.test",
        "javascript:alert(1)//https://example.test",
        "file:///etc/passwd",
    };
    for (const std::string& url : cases) EXPECT_FALSE(opener_scope_allows(url)) << url;
}

TEST(OpenerScope, AcceptsWhatTheAgentAndItsLinksOpen) {
    const char* cases[] = {
        "https://example.test/signup",
        "http://127.0.0.1:47800/signup",
        "HTTPS://Example.TEST:443/a/b?x=1&y=%20z#part",
        "https://user:pass@example.test/",
        "https://[::1]:8443/",
        "https://xn--bcher-kva.example/",
        "mailto:someone@example.test?subject=Hello%20there",
        "tel:+33-1-23-45",
    };
    for (const char* url : cases) EXPECT_TRUE(opener_scope_allows(url)) << url;
}

TEST(UrlSyntax, GivesTheLowerCaseSchemeAndTheHost) {
    const auto web = parse_url("HTTPS://Example.TEST:8443/path");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->scheme, "https");
    EXPECT_EQ(web->host, "Example.TEST");
    const auto mail = parse_url("mailto:a@example.test");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->scheme, "mailto");
    EXPECT_FALSE(mail->host);
}

}  // namespace
}  // namespace marivane::shell
