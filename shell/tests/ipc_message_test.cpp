#include <gtest/gtest.h>

#include "shell/ipc_message.h"
#include "shell/shell_texts.h"

namespace marivane::shell {
namespace {

TEST(IpcMessage, ParsesCalls) {
    auto call = parse_ipc_call(R"({"id":7,"cmd":"greet","args":{"name":"A"}})");
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call.value().id, 7u);
    EXPECT_EQ(call.value().cmd, "greet");
    EXPECT_EQ(call.value().args, nlohmann::json({{"name", "A"}}));
    for (const char* no_args : {R"({"id":1,"cmd":"x"})", R"({"id":1,"cmd":"x","args":null})"}) {
        auto c = parse_ipc_call(no_args);
        ASSERT_TRUE(c.ok()) << no_args;
        EXPECT_EQ(c.value().args, nlohmann::json::object()) << no_args;
    }
}

TEST(IpcMessage, RejectsMalformedCalls) {
    for (const char* text : {"", "not json", "[]", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})", R"({"id":"1","cmd":"x"})",
                             R"({"id":1})", R"({"id":1,"cmd":5})", R"({"id":1.5,"cmd":"x"})"}) {
        auto call = parse_ipc_call(text);
        ASSERT_FALSE(call.ok()) << text;
        EXPECT_EQ(call.error(), kMalformedCallText);
    }
}

TEST(IpcMessage, EncodesRepliesAroundTheValueText) {
    EXPECT_EQ(encode_ipc_reply(3, {true, "[1,2,255]"}), R"({"id":3,"ok":true,"value":[1,2,255]})");
    EXPECT_EQ(encode_ipc_reply(4, {false, R"("no \"token\"")"}), R"({"id":4,"ok":false,"error":"no \"token\""})");
    EXPECT_EQ(encode_ipc_reply(5, {true, ""}), R"({"id":5,"ok":true,"value":null})");
    const auto parsed = nlohmann::json::parse(encode_ipc_reply(18446744073709551615u, {true, R"({"a":null})"}));
    EXPECT_EQ(parsed["id"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(parsed["value"], nlohmann::json({{"a", nullptr}}));
}

}  // namespace
}  // namespace marivane::shell
