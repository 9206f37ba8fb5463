#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/json_bytes.h"

namespace marivane {
namespace {

TEST(JsonBytes, WritesCompactDecimalArrays) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* json;
    } cases[] = {
        {{}, "[]"},
        {{0}, "[0]"},
        {{9, 10, 99, 100, 255}, "[9,10,99,100,255]"},
        {{137, 80, 78, 71, 13, 10, 26, 10}, "[137,80,78,71,13,10,26,10]"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_to_json_array(c.bytes), c.json);
}

TEST(JsonBytes, EveryByteValueRoundTripsThroughAJsonReader) {
    std::vector<std::uint8_t> all;
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
    const auto parsed = nlohmann::json::parse(bytes_to_json_array(all)).get<std::vector<int>>();
    ASSERT_EQ(parsed.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(parsed[i], all[i]) << "at " << i;
}

TEST(JsonBytes, AppendsAfterExistingText) {
    std::string out = "x=";
    append_bytes_as_json_array(out, std::vector<std::uint8_t>{1, 200});
    EXPECT_EQ(out, "x=[1,200]");
}

}  // namespace
}  // namespace marivane
