#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/command_bridge.h"
#include "store/store_texts.h"
#include "store/tests/store_fixture.h"

namespace marivane {
namespace {

// The real store in a temporary folder behind the outbox commands, and a capture that counts calls.
struct Bench {
    test::TempFolder folder;
    test::StoreUnderTest store{test::utf8(folder.path)};
    int captures = 0;
    bool capture_fails = false;
    CommandBodies bodies{
        .set_auth_token = {},
        .get_auth_token = {},
        .clear_auth_token = {},
        .get_and_reset_input_counts = {},
        .get_active_window_info = {},
        .capture_png = [this](EncoderSettings s, std::optional<PictureSize> box) -> Result<std::vector<std::uint8_t>> {
            ++captures;
            EXPECT_EQ(s, EncoderSettings::Screenshot);
            EXPECT_FALSE(box);
            if (capture_fails) return Error{"Screen capture failed: no display"};
            return std::vector<std::uint8_t>{137, 80, 78, 71};
        },
        .outbox = [this]() -> OutboxStore& { return store.store; },
        .capture_live_raw = {},
        .release_live_raw = {},
    };

    CommandReply run(std::string_view name, const nlohmann::json& args) {
        int replies = 0;
        CommandReply out;
        const bool handled = dispatch_command(bodies, {name, &args}, [&](CommandReply r) {
            ++replies;
            out = std::move(r);
        });
        EXPECT_TRUE(handled) << name;
        EXPECT_EQ(replies, 1) << name;
        return out;
    }
    std::string ok(std::string_view name, const nlohmann::json& args) {
        const CommandReply r = run(name, args);
        EXPECT_TRUE(r.ok) << name << " " << args << ": " << r.json;
        return reply_value_json(r);
    }
};

TEST(OutboxCommands, ARecordsLifeThroughTheBridge) {
    Bench b;
    const std::string hostile = "x'); DROP TABLE records; --";
    EXPECT_EQ(b.ok("outbox_add", {{"account", "7"}, {"kind", "clock_in"}, {"session", "local-1"},
                                  {"body", R"({"t":"a\"b"})"}, {"created_at", 1797000000000}}),
              R"({"id":1})");
    EXPECT_EQ(b.ok("outbox_add_screenshot", {{"account", "7"}, {"session", "local-1"}, {"body", hostile},
                                             {"created_at", 1797000000001}}),
              R"({"id":2,"size":4})");
    EXPECT_EQ(b.ok("outbox_add", {{"account", "8"}, {"kind", "usage"}, {"session", "x"}, {"body", "{}"},
                                  {"created_at", 0}}),
              R"({"id":3})");
    EXPECT_EQ(b.ok("outbox_bind_session", {{"account", "7"}, {"session", "local-1"}, {"remote_session", "901"}}), "null");
    EXPECT_EQ(nlohmann::json::parse(b.ok("outbox_list", {{"account", "7"}, {"limit", 500}})),
              nlohmann::json::parse(R"([{"id":1,"kind":"clock_in","session":"local-1","remote_session":"901","body":"{\"t\":\"a\\\"b\"}","created_at":1797000000000},)"
              R"({"id":2,"kind":"screenshot","session":"local-1","remote_session":"901","body":"x'); DROP TABLE records; --","created_at":1797000000001}])"));
    const CommandReply png = b.run("outbox_screenshot_bytes", {{"id", 2}});
    ASSERT_TRUE(png.bytes);
    EXPECT_EQ(*png.bytes, (std::vector<std::uint8_t>{137, 80, 78, 71}));
    EXPECT_EQ(b.ok("outbox_set_aside", {{"id", 2}, {"status", 413}, {"answer", "too large"}}), "null");
    EXPECT_EQ(b.ok("outbox_delivered", {{"ids", {1, 77}}}), "null");
    EXPECT_EQ(b.ok("outbox_summary", {{"account", "7"}}), R"({"waiting":0,"set_aside":1,"screenshot_bytes":4})");
    EXPECT_EQ(b.ok("outbox_summary", {{"account", "8"}}), R"({"waiting":1,"set_aside":1,"screenshot_bytes":4})");
    EXPECT_EQ(b.ok("outbox_list", {{"account", "7"}, {"limit", 1}}), "[]");
    EXPECT_EQ(b.ok("local_state_get", {{"key", "profile"}}), "null");
    EXPECT_EQ(b.ok("local_state_set", {{"key", "profile"}, {"value", hostile}}), "null");
    EXPECT_EQ(b.ok("local_state_get", {{"key", "profile"}}), nlohmann::json(hostile).dump());
    EXPECT_EQ(b.ok("local_state_set", {{"key", "profile"}, {"value", nullptr}}), "null");
    EXPECT_EQ(b.ok("local_state_get", {{"key", "profile"}}), "null");
}

TEST(OutboxCommands, FailuresAnswerTheirOwnTextsAndStoreNothing) {
    Bench b;
    b.capture_fails = true;
    CommandReply r = b.run("outbox_add_screenshot", {{"account", "7"}, {"session", "s"}, {"body", "{}"}, {"created_at", 1}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, "\"Screen capture failed: no display\"");
    r = b.run("outbox_screenshot_bytes", {{"id", 1}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, nlohmann::json(store_texts::kNoWaitingScreenshot).dump());
    EXPECT_EQ(b.ok("outbox_summary", {{"account", "7"}}), R"({"waiting":0,"set_aside":0,"screenshot_bytes":0})");
    // A folder that cannot hold the file: the store's own text.
    b.store.folder = test::utf8(b.folder.file("missing") / "deeper");
    b.store.store.close();
    r = b.run("outbox_add", {{"account", "7"}, {"kind", "usage"}, {"session", "s"}, {"body", "{}"}, {"created_at", 1}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(nlohmann::json::parse(r.json).get<std::string>().rfind(store_texts::kUnavailablePrefix, 0), 0u) << r.json;
}

TEST(OutboxCommands, ArgumentErrorsRejectBeforeTheStoreOrTheCapture) {
    const nlohmann::json add = {{"account", "7"}, {"kind", "activity"}, {"session", "s"}, {"body", "{}"}, {"created_at", 5}};
    const auto with = [](nlohmann::json args, const char* key, nlohmann::json value) {
        args[key] = std::move(value);
        return args;
    };
    const auto without = [](nlohmann::json args, const char* key) {
        args.erase(key);
        return args;
    };
    const nlohmann::json shot = without(add, "kind");
    const std::string huge(16 * 1024 + 1, 'b');
    const std::string err = "invalid args `";
    const struct {
        const char* name;
        nlohmann::json args;
        std::string text;
    } cases[] = {
        {"outbox_add", without(add, "account"),
         err + "account` for command `outbox_add`: command outbox_add missing required key account"},
        {"outbox_add", with(add, "account", ""), err + "account` for command `outbox_add`: " + std::string(kAccountReason)},
        {"outbox_add", with(add, "account", std::string(129, 'a')),
         err + "account` for command `outbox_add`: " + std::string(kAccountReason)},
        {"outbox_add", with(add, "account", 7),
         err + "account` for command `outbox_add`: [json.exception.type_error.302] type must be string, but is number"},
        {"outbox_add", with(add, "kind", "screenshot"), err + "kind` for command `outbox_add`: " + std::string(kKindReason)},
        {"outbox_add", with(add, "kind", "activity; DROP TABLE records"),
         err + "kind` for command `outbox_add`: " + std::string(kKindReason)},
        {"outbox_add", with(add, "session", std::string(65, 's')),
         err + "session` for command `outbox_add`: " + std::string(kSessionReason)},
        {"outbox_add", with(add, "body", huge), err + "body` for command `outbox_add`: " + std::string(kBodyReason)},
        {"outbox_add", with(add, "created_at", -1), err + "created_at` for command `outbox_add`: " + std::string(kCreatedAtReason)},
        {"outbox_add", with(add, "created_at", 1.5), err + "created_at` for command `outbox_add`: " + std::string(kCreatedAtReason)},
        {"outbox_add", with(add, "created_at", "5"), err + "created_at` for command `outbox_add`: " + std::string(kCreatedAtReason)},
        {"outbox_add", with(add, "created_at", 18446744073709551615ull),
         err + "created_at` for command `outbox_add`: " + std::string(kCreatedAtReason)},
        {"outbox_add_screenshot", with(shot, "body", huge),
         err + "body` for command `outbox_add_screenshot`: " + std::string(kBodyReason)},
        {"outbox_add_screenshot", without(shot, "created_at"),
         err + "created_at` for command `outbox_add_screenshot`: command outbox_add_screenshot missing required key created_at"},
        {"outbox_list", {{"account", "7"}, {"limit", 0}}, err + "limit` for command `outbox_list`: " + std::string(kLimitReason)},
        {"outbox_list", {{"account", "7"}, {"limit", 501}}, err + "limit` for command `outbox_list`: " + std::string(kLimitReason)},
        {"outbox_screenshot_bytes", {{"id", 0}}, err + "id` for command `outbox_screenshot_bytes`: " + std::string(kIdReason)},
        {"outbox_delivered", {{"ids", nlohmann::json::array()}}, err + "ids` for command `outbox_delivered`: " + std::string(kIdsReason)},
        {"outbox_delivered", {{"ids", {1, "2"}}}, err + "ids` for command `outbox_delivered`: " + std::string(kIdsReason)},
        {"outbox_delivered", {{"ids", std::vector<int>(501, 1)}}, err + "ids` for command `outbox_delivered`: " + std::string(kIdsReason)},
        {"outbox_delivered", {{"ids", 1}}, err + "ids` for command `outbox_delivered`: " + std::string(kIdsReason)},
        {"outbox_set_aside", {{"id", 1}, {"status", 1000}, {"answer", ""}},
         err + "status` for command `outbox_set_aside`: " + std::string(kStatusReason)},
        {"outbox_set_aside", {{"id", 1}, {"status", 400}},
         err + "answer` for command `outbox_set_aside`: command outbox_set_aside missing required key answer"},
        {"outbox_bind_session", {{"account", "7"}, {"session", "s"}, {"remote_session", ""}},
         err + "remote_session` for command `outbox_bind_session`: " + std::string(kRemoteSessionReason)},
        {"outbox_summary", {{"account", nullptr}},
         err + "account` for command `outbox_summary`: [json.exception.type_error.302] type must be string, but is null"},
        {"local_state_get", {{"key", "Profile"}}, err + "key` for command `local_state_get`: " + std::string(kStateKeyReason)},
        {"local_state_get", {{"key", "../outbox"}}, err + "key` for command `local_state_get`: " + std::string(kStateKeyReason)},
        {"local_state_set", {{"key", std::string(65, 'k')}, {"value", "v"}},
         err + "key` for command `local_state_set`: " + std::string(kStateKeyReason)},
        {"local_state_set", {{"key", "profile"}, {"value", huge}},
         err + "value` for command `local_state_set`: " + std::string(kStateValueReason)},
        {"local_state_set", {{"key", "profile"}, {"value", 3}},
         err + "value` for command `local_state_set`: [json.exception.type_error.302] type must be string, but is number"},
    };
    Bench b;
    for (const auto& c : cases) {
        const CommandReply r = b.run(c.name, c.args);
        EXPECT_FALSE(r.ok) << c.name << " " << c.args.dump().substr(0, 200);
        EXPECT_EQ(nlohmann::json::parse(r.json).get<std::string>(), c.text);
    }
    EXPECT_EQ(b.captures, 0);
    // Nothing reached the file: the store never even opened it.
    EXPECT_TRUE(b.store.store.path().empty());
}

}  // namespace
}  // namespace marivane
