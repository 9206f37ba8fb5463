#include <gtest/gtest.h>

#include <deque>

#include "shell/command_router.h"
#include "shell/shell_texts.h"

namespace marivane {
// Found by argument-dependent lookup for the replies compared below.
bool operator==(const CommandReply& a, const CommandReply& b) { return a.ok == b.ok && a.json == b.json; }
void PrintTo(const CommandReply& r, std::ostream* os) { *os << (r.ok ? "ok " : "error ") << r.json; }
}  // namespace marivane

namespace marivane::shell {
namespace {

constexpr const char* kOrigin = "marivane://app";

struct FakeWindow : WindowControls {
    int closed = 0, minimized = 0, drags = 0;
    bool drag_fails = false;
    void close() override { ++closed; }
    void minimize() override { ++minimized; }
    Result<Unit> start_dragging() override {
        ++drags;
        if (drag_fails) return Error{"no window manager"};
        return Unit{};
    }
};

struct FakeOpener : ExternalOpener {
    std::vector<std::string> opened;
    Result<Unit> open(const std::string& url) override {
        opened.push_back(url);
        return Unit{};
    }
};

struct FakeTasks : TaskRunner {
    std::deque<std::function<void()>> background, main;
    void run_in_background(std::function<void()> task) override { background.push_back(std::move(task)); }
    void post_to_main(std::function<void()> task) override { main.push_back(std::move(task)); }
    static void drain(std::deque<std::function<void()>>& queue) {
        while (!queue.empty()) {
            auto task = std::move(queue.front());
            queue.pop_front();
            task();
        }
    }
};

struct Fixture : ::testing::Test {
    AppContext context = create_app_context(embedded_assets());
    FakeWindow window;
    FakeOpener opener;
    FakeTasks tasks;
    std::vector<std::string> native_calls;
    std::vector<nlohmann::json> updater_args;

    ShellBuilder builder(bool with_plugins = true) {
        ShellBuilder b;
        if (with_plugins) b.plugin(OpenerPlugin{}).plugin(UpdaterPlugin{});
        b.invoke_handler([this](const CommandCall& call, const ReplySink& reply) {
            if (call.name != "greet") return false;
            native_calls.emplace_back(call.name);
            reply({true, "\"hi\""});
            return true;
        });
        return b;
    }

    std::map<std::string, BuiltinHandler> updater() {
        return {{"check", [this](const nlohmann::json& args, const ReplySink& reply) {
                     updater_args.push_back(args);
                     reply({true, "null"});
                 }}};
    }

    // The replies sent for one call (exactly one is expected).
    std::vector<CommandReply> call(CommandRouter& router, const std::string& cmd, nlohmann::json args = nlohmann::json::object(),
                                   const std::string& origin = kOrigin) {
        auto replies = std::make_shared<std::vector<CommandReply>>();
        router.handle(CallSource{"main", origin}, IpcCall{1, cmd, std::move(args)},
                      [replies](CommandReply r) { replies->push_back(std::move(r)); });
        FakeTasks::drain(tasks.background);
        FakeTasks::drain(tasks.main);
        return *replies;
    }

    static CommandReply err(std::string_view text) { return {false, nlohmann::json(std::string(text)).dump()}; }
};

TEST_F(Fixture, AnswersEachCallAsTheTablesSay) {
    CommandRouter router(context, kOrigin, builder(), {window, opener, tasks}, updater());
    const std::vector<std::pair<std::string, CommandReply>> cases = {
        {"greet", {true, "\"hi\""}},
        {"Greet", err("Command Greet not found")},
        {"plugin:app|version", {true, "\"0.1.2\""}},
        {"plugin:app|name", {true, "\"Marivane\""}},
        {"plugin:app|identifier", {true, "\"com.marivane.desktop-agent\""}},
        {"plugin:window|minimize", {true, "null"}},
        {"plugin:window|start_dragging", {true, "null"}},
        {"plugin:window|set_size", err("Command plugin:window|set_size not allowed by ACL")},
        {"plugin:process|restart", err("Command plugin:process|restart not allowed by ACL")},
        {"plugin:menu|new", err("Command plugin:menu|new is not supported by this shell")},
        {"plugin:webview|internal_toggle_devtools", err("Command plugin:webview|internal_toggle_devtools is not supported by this shell")},
        {"plugin:window|set_fullscreen", err("Command plugin:window|set_fullscreen is not supported by this shell")},
        {"plugin:updater|download", err("Command plugin:updater|download not found")},
        {"plugin:", err("Command plugin: not allowed by ACL")},
    };
    for (const auto& [cmd, expected] : cases) {
        EXPECT_EQ(call(router, cmd), std::vector<CommandReply>{expected}) << cmd;
    }
    EXPECT_EQ(native_calls, std::vector<std::string>{"greet"});
    EXPECT_EQ(window.minimized, 1);
    EXPECT_EQ(window.drags, 1);
}

TEST_F(Fixture, RefusesEveryCallFromAnotherOriginWithoutRunningIt) {
    CommandRouter router(context, kOrigin, builder(), {window, opener, tasks}, updater());
    for (const char* origin : {"https://example.test", "null", "marivane://app.example.test", "http://marivane.localhost", ""}) {
        for (const std::string cmd : {"greet", "get_auth_token", "plugin:app|version", "plugin:window|close"}) {
            EXPECT_EQ(call(router, cmd, nlohmann::json::object(), origin),
                      std::vector<CommandReply>{err("Command " + cmd + " not allowed by ACL")})
                << origin << ' ' << cmd;
        }
    }
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(window.closed, 0);
}

TEST_F(Fixture, ClosesTheWindowAfterReplying) {
    CommandRouter router(context, kOrigin, builder(), {window, opener, tasks}, updater());
    bool replied_before_close = false;
    router.handle(CallSource{"main", kOrigin}, IpcCall{1, "plugin:window|close", {}},
                  [&](CommandReply r) { replied_before_close = r.ok && window.closed == 0; });
    EXPECT_TRUE(replied_before_close);
    EXPECT_EQ(window.closed, 0);
    FakeTasks::drain(tasks.main);
    EXPECT_EQ(window.closed, 1);
}

TEST_F(Fixture, PassesOnAFailedDrag) {
    CommandRouter router(context, kOrigin, builder(), {window, opener, tasks}, updater());
    window.drag_fails = true;
    EXPECT_EQ(call(router, "plugin:window|start_dragging"), std::vector<CommandReply>{err("no window manager")});
}

TEST_F(Fixture, OpensOnlyAddressesInTheOpenerScope) {
    CommandRouter router(context, kOrigin, builder(), {window, opener, tasks}, updater());
    const std::vector<std::pair<nlohmann::json, CommandReply>> cases = {
        {{{"url", "https://example.test/signup"}}, {true, "null"}},
        {{{"url", "mailto:help@example.test"}, {"with", "x"}}, {true, "null"}},
        {{{"url", "file:///etc/passwd"}}, err("Not allowed to open url file:///etc/passwd")},
        {{{"url", "javascript:alert(1)"}}, err("Not allowed to open url javascript:alert(1)")},
        {{{"url", 5}}, err(kUrlArgumentText)},
        {nlohmann::json::object(), err(kUrlArgumentText)},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(call(router, "plugin:opener|open_url", args), std::vector<CommandReply>{expected}) << args;
    }
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.test/signup", "mailto:help@example.test"}));
}

TEST_F(Fixture, RunsUpdaterCommandsOnAWorkerAndRepliesOnTheMainThread) {
    CommandRouter router(context, kOrigin, builder(), {window, opener, tasks}, updater());
    std::vector<CommandReply> replies;
    router.handle(CallSource{"main", kOrigin}, IpcCall{1, "plugin:updater|check", {{"x", 1}}},
                  [&](CommandReply r) { replies.push_back(std::move(r)); });
    EXPECT_TRUE(updater_args.empty());
    FakeTasks::drain(tasks.background);
    EXPECT_EQ(updater_args, (std::vector<nlohmann::json>{{{"x", 1}}}));
    EXPECT_TRUE(replies.empty());
    FakeTasks::drain(tasks.main);
    EXPECT_EQ(replies, (std::vector<CommandReply>{{true, "null"}}));
}

TEST_F(Fixture, UnregisteredPluginsAreNotFound) {
    CommandRouter router(context, kOrigin, builder(/*with_plugins=*/false), {window, opener, tasks}, updater());
    EXPECT_EQ(call(router, "plugin:updater|check"), std::vector<CommandReply>{err("Command plugin:updater|check not found")});
    EXPECT_EQ(call(router, "plugin:opener|open_url", {{"url", "https://example.test"}}),
              std::vector<CommandReply>{err("Command plugin:opener|open_url not found")});
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(updater_args.empty());
}

}  // namespace
}  // namespace marivane::shell
