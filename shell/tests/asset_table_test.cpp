#include <gtest/gtest.h>

#include <array>

#include "shell/asset_table.h"
#include "shell/brotli_decode.h"

namespace marivane::shell {
namespace {

// "hello, hello, hello" compressed by the brotli tool (quality 11).
constexpr std::array<std::uint8_t, 22> kHelloBrotli{0x1f, 0x12, 0x00, 0xf8, 0x8d, 0x94, 0x6e, 0xde,
                                                    0x44, 0x09, 0x52, 0x86, 0x96, 0x6c, 0x2c, 0x6f,
                                                    0x11, 0x4f, 0x24, 0xd0, 0x71, 0x00};

TEST(AssetTable, DecompressesAKnownKeyAndKnowsNoOther) {
    const AssetEntry entries[] = {{"/hello.txt", kHelloBrotli.data(), kHelloBrotli.size(), 19}};
    const AssetTable table{entries};
    const auto hello = table.lookup("/hello.txt");
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->bytes, "hello, hello, hello");
    EXPECT_EQ(hello->mime_type, "text/plain");
    for (const char* key : {"/", "", "hello.txt", "/HELLO.txt", "/hello.txt/", "/hello.txt?x"}) {
        EXPECT_FALSE(table.lookup(key).has_value()) << key;
    }
}

TEST(AssetTable, RefusesDataThatDoesNotDecompressToItsSize) {
    auto corrupt = kHelloBrotli;
    corrupt[5] ^= 0xff;
    const AssetEntry entries[] = {
        {"/short.txt", kHelloBrotli.data(), kHelloBrotli.size(), 18},
        {"/long.txt", kHelloBrotli.data(), kHelloBrotli.size(), 20},
        {"/cut.txt", kHelloBrotli.data(), 8, 19},
    };
    const AssetTable table{entries};
    for (const char* key : {"/short.txt", "/long.txt", "/cut.txt"}) EXPECT_FALSE(table.lookup(key)) << key;
    EXPECT_NE(brotli_decompress(corrupt, 19), std::optional<std::string>("hello, hello, hello"));
}

TEST(EmbeddedAssets, HoldTheUiBundleServedAsItWasBuilt) {
    const AssetTable& table = embedded_assets();
    bool script = false, style = false;
    for (const AssetEntry& entry : table.entries()) {
        const std::string key = entry.key;
        const auto asset = table.lookup(key);
        ASSERT_TRUE(asset.has_value()) << key;
        EXPECT_EQ(asset->bytes.size(), entry.original_size) << key;
        // A font file is compressed already: brotli cannot make it smaller.
        if (!key.ends_with(".woff2")) EXPECT_LT(entry.compressed_size, entry.original_size) << key;
        script |= key.starts_with("/assets/index-") && key.ends_with(".js");
        style |= key.starts_with("/assets/index-") && key.ends_with(".css");
    }
    EXPECT_TRUE(script);
    EXPECT_TRUE(style);
    const auto page = table.lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->mime_type, "text/html");
    EXPECT_NE(page->bytes.find("<title>Marivane Desktop Agent</title>"), std::string::npos);
    const auto logo = table.lookup("/marivane-logo.svg");
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->mime_type, "image/svg+xml");
    EXPECT_TRUE(logo->bytes.starts_with("<svg"));
}

TEST(MimeTypes, FollowTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},          {"/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css", "text/css"}, {"/marivane-logo.svg", "image/svg+xml"},
        {"/data.json", "application/json"},    {"/blob", "application/octet-stream"},
        {"/x.js.map", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(mime_type_for(key), type) << key;
}

}  // namespace
}  // namespace marivane::shell
