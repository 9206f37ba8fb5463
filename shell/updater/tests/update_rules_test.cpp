// Portable rules: Base64, semantic versions, endpoint placeholders, release manifests, redirect addresses.
#include <gtest/gtest.h>

#include "shell/updater/base64.h"
#include "shell/updater/endpoint_placeholders.h"
#include "shell/updater/release_manifest.h"
#include "shell/updater/semantic_version.h"
#include "shell/updater/update_fetch.h"
#include "shell/updater/updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

TEST(Base64, DecodesCanonicalTextAndRejectsTheRest) {
    struct Case {
        const char* text;
        // No value means that the text must be refused. This differs from the empty string, which
        // is the correct result for empty input.
        std::optional<std::string> bytes;
    };
    // In "TQ==" the Q is 010000: its top two bits finish the byte 0x4D and the low four are zero.
    // R is 010001, so "TR==" would give the same byte with a stray bit left over; refusing it
    // keeps one text for each byte sequence. The "AP8=" result is built with an explicit length
    // because its first byte is zero and would end a C string.
    const Case cases[] = {
        {"", std::string()},
        {"TQ==", std::string("M")},
        {"TWE=", std::string("Ma")},
        {"TWFy", std::string("Mar")},
        {"AP8=", std::string("\x00\xff", 2)},
        {"+/+/", std::string("\xfb\xff\xbf")},
        {"TWF", std::nullopt},      // length not a multiple of 4
        {"TW=y", std::nullopt},     // padding in the middle
        {"TQ=A", std::nullopt},
        {"TR==", std::nullopt},     // non-zero bits under the padding
        {"T-_y", std::nullopt},     // URL-safe alphabet is not accepted
        {"TWFy\n", std::nullopt},
        {"====", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

TEST(SemanticVersion, ParsesOnlyValidVersions) {
    // A single "0" is a valid numeric identifier, as in "1.0.0-0.3.7"; only longer numbers may not
    // start with zero.
    for (const char* good : {"0.1.2", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0+20130313144700",
                             "1.0.0-beta+exp.sha.5114f85", "10.20.30"}) {
        EXPECT_TRUE(parse_semantic_version(good)) << good;
    }
    // "1.2.3-" and "1.2.3+" fail because splitting nothing still yields one empty identifier. In
    // "-1.2.3" the dash comes first, so "1.2.3" is taken as the pre-release and the core is empty.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "v1.2.3", "1.2.3-", "1.2.3-01",
                            "1.2.3-a..b", "1.2.3+", "1.2.x", " 1.2.3", "1.2.3-a_b", "-1.2.3"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each entry is lower than the next (the ordering example of semver 2.0 and numeric parts).
    const char* ascending[] = {"0.1.2",       "0.1.10",      "0.2.0",        "1.0.0-alpha", "1.0.0-alpha.1",
                               "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                               "1.0.0",       "2.0.0",       "10.0.0"};
    // Comparing the 12 neighbouring pairs is enough, since the order carries over from pair to
    // pair. Plain text order would fail here: it puts "0.1.10" before "0.1.2" and "beta.11" before
    // "beta.2".
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lo = parse_semantic_version(ascending[i]);
        const auto hi = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(lo && hi);
        EXPECT_TRUE(*lo < *hi) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(*hi > *lo) << ascending[i + 1] << " > " << ascending[i];
    }
    // Equality is defined through the ordering, so versions that differ only in build metadata are
    // equal.
    EXPECT_EQ(*parse_semantic_version("1.2.3+build.1"), *parse_semantic_version("1.2.3+other"));
}

TEST(EndpointPlaceholders, FillsKnownNamesOnly) {
    const UpdateTarget target{"linux", "x86_64", "executable"};
    struct Case {
        const char* endpoint;
        const char* filled;
    };
    // Unknown names, and names with spaces inside the braces, stay in the address as written. In
    // "{{{target}}}" the inner pairs belong to the placeholder and one brace is left on each side,
    // which a search that simply took the first "{{" would miss.
    const Case cases[] = {
        {"https://r.example/latest.json", "https://r.example/latest.json"},
        {"https://r.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
         "https://r.example/linux/x86_64/0.1.2?b=executable"},
        {"{{target}}{{target}}", "linuxlinux"},
        {"https://r.example/{{unknown}}/{{ target }}", "https://r.example/{{unknown}}/{{ target }}"},
        {"{{{target}}}", "{linux}"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_endpoint_placeholders(c.endpoint, "0.1.2", target), c.filled) << c.endpoint;
}

TEST(RedirectLocation, ResolvesAgainstTheAnsweringAddress) {
    // The base has both a query and a fragment, and neither may appear in a resolved address.
    const char* base = "https://releases.test/feed/latest.json?from=0.1.2#top";
    // An address with a scheme is returned unchanged, whatever the case of its letters. Two
    // slashes borrow only the scheme, one slash keeps the host, and a bare name replaces what
    // follows the last slash, so "agent" lands in /feed/. A query alone keeps the whole path. Dot
    // segments are joined but not collapsed.
    const std::pair<const char*, const char*> cases[] = {
        {"https://cdn.test/a", "https://cdn.test/a"},
        {"HTTP://cdn.test/a", "HTTP://cdn.test/a"},
        {"//cdn.test/a", "https://cdn.test/a"},
        {"/files/agent", "https://releases.test/files/agent"},
        {"agent?x=1", "https://releases.test/feed/agent?x=1"},
        {"../agent", "https://releases.test/feed/../agent"},
        {"?v=2", "https://releases.test/feed/latest.json?v=2"},
    };
    for (const auto& [location, resolved] : cases) EXPECT_EQ(resolve_location(base, location), resolved) << location;
    // A base without a path still needs a slash between the port and the relative name.
    EXPECT_EQ(resolve_location("http://127.0.0.1:47800", "next"), "http://127.0.0.1:47800/next");
    // Here the host ends at the question mark, as no slash follows it.
    EXPECT_EQ(resolve_location("http://127.0.0.1:47800?q", "/x"), "http://127.0.0.1:47800/x");
}

TEST(ReleaseManifest, ReadsPlatformEntryOrDirectFields) {
    // The wanted platform is listed second, so taking the first entry would return the Windows
    // address.
    const auto platforms = parse_release_manifest(R"({"version":"0.2.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"windows-x86_64":{"url":"https://w","signature":"U1c="},
                     "linux-x86_64":{"url":"https://l","signature":"U0w="}}})",
                                                  "linux-x86_64");
    ASSERT_TRUE(platforms) << platforms.error();
    EXPECT_EQ(platforms.value().version_text, "0.2.0");
    EXPECT_EQ(platforms.value().notes, "Fixes");
    EXPECT_EQ(platforms.value().pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(platforms.value().url, "https://l");
    EXPECT_EQ(platforms.value().signature, "U0w=");

    // Without "platforms" the top-level fields are used whatever the platform key. Missing notes
    // and date are no error and stay unset.
    const auto direct = parse_release_manifest(R"({"version":"1.0.0-rc.1","url":"https://d","signature":"RA=="})",
                                               "windows-x86_64");
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct.value().url, "https://d");
    EXPECT_FALSE(direct.value().notes);
    EXPECT_FALSE(direct.value().pub_date);
}

TEST(ReleaseManifest, FailsWithTheUpdaterTexts) {
    const std::string deserialize(texts::kDeserializePrefix);
    struct Case {
        const char* body;
        std::string error_start;  // the error text begins with this
    };
    // An empty address and a null signature count as missing, while a number or a list in a text
    // field is a type error. A "platforms" value that is not an object fails even when a usable
    // direct address stands beside it. If the object lacks our platform, the message names the key
    // that was looked up.
    const Case cases[] = {
        {R"({"version":"0.2.0","signature":"U0w="})", std::string(texts::kUrlMissing)},
        {R"({"version":"0.2.0","url":"","signature":"U0w="})", std::string(texts::kUrlMissing)},
        {R"({"version":"0.2.0","url":"https://d"})", std::string(texts::kSignatureMissing)},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"U0w="}}})", std::string(texts::kUrlMissing)},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://l","signature":null}}})",
         std::string(texts::kSignatureMissing)},
        {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://w","signature":"U1c="}}})",
         texts::platform_missing("linux-x86_64")},
        {"<html><body>not a manifest</body></html>", deserialize + "[json.exception.parse_error"},
        {"", deserialize + "[json.exception.parse_error"},
        {"[1,2]", deserialize + "the response is not a JSON object"},
        {R"({"url":"https://d","signature":"U0w="})", deserialize + "`version` must be a string"},
        {R"({"version":"latest","url":"https://d","signature":"U0w="})", deserialize + "`version` is not a semantic version"},
        {R"({"version":"0.2.0","notes":7,"url":"https://d","signature":"U0w="})", deserialize + "`notes` must be a string"},
        {R"({"version":"0.2.0","url":["https://d"],"signature":"U0w="})", deserialize + "`url` must be a string"},
        {R"({"version":"0.2.0","platforms":[],"url":"https://d","signature":"U0w="})", deserialize + "`platforms` must be an object"},
    };
    for (const auto& c : cases) {
        const auto result = parse_release_manifest(c.body, "linux-x86_64");
        ASSERT_FALSE(result) << c.body;
        // Only the beginning is compared, because the JSON library adds its own details after the
        // prefix.
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.body << "\n  got: " << result.error();
    }
}

}  // namespace
}  // namespace marivane::shell
