#include <gtest/gtest.h>

#include <map>

#include "shell/engine_switches.h"

namespace marivane::shell {
namespace {

const std::vector<std::string> kDebugging{"remote-debugging", "auto-open-devtools-for-tabs"};

TEST(EngineSwitches, StripsDebuggingSwitchesInEveryForm) {
    const std::pair<const char*, bool> cases[] = {
        {"--remote-debugging-port=9222", true},
        {"-remote-debugging-port=9222", true},
        {"--REMOTE-DEBUGGING-PORT=9222", true},
        {"--remote-debugging-pipe", true},
        {"--remote-debugging-address=0.0.0.0", true},
        {"/remote-debugging-port=9222", true},
        {"--auto-open-devtools-for-tabs", true},
        {"remote-debugging-port=9222", false},
        {"--disable-gpu", false},
        {"--webEngineArgs", false},
        {"---remote-debugging-port=1", false},
        {"", false},
    };
    for (const auto& [argument, listed] : cases) EXPECT_EQ(is_listed_switch(argument, kDebugging), listed) << argument;
}

TEST(EngineSwitches, KeepsTheProgramAndOtherArguments) {
    EXPECT_EQ(strip_switches({"--remote-debugging-port=1", "-platform", "xcb", "--webEngineArgs",
                              "--remote-debugging-port=2", "--disable-gpu"},
                             kDebugging),
              (std::vector<std::string>{"--remote-debugging-port=1", "-platform", "xcb", "--webEngineArgs", "--disable-gpu"}));
    EXPECT_EQ(strip_switches_from_flags("--remote-debugging-port=9222", kDebugging), "");
}

// The engine unquotes its flag variable before it reads a switch: the filter must see the
// switch the engine will see, whatever quoting hides it.
TEST(EngineSwitches, ReadsTheFlagVariableAsTheEngineDoes) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"  --disable-gpu   --foo=a ", {"--disable-gpu", "--foo=a"}},
        {"\"--remote-debugging-port=9343\"", {"--remote-debugging-port=9343"}},
        {"--remote-debug\"\"ging-port=9343", {"--remote-debugging-port=9343"}},
        {"--a=\"x y\" --b", {"--a=x y", "--b"}},
        {"\"--a b", {"--a b"}},
        {"--a\t--b", {"--a\t--b"}},
        {"\"\"", {}},
        {"", {}},
    };
    for (const auto& [flags, arguments] : cases) EXPECT_EQ(split_engine_flags(flags), arguments) << flags;
}

TEST(EngineSwitches, StripsQuotedSwitchesFromTheFlagVariable) {
    const std::pair<const char*, const char*> cases[] = {
        {"  --disable-gpu   --remote-debugging-port=9222 --foo=a ", "--disable-gpu --foo=a"},
        {"--disable-gpu \"--remote-debugging-port=9343\"", "--disable-gpu"},
        {"--remote-debug\"\"ging-port=9343 --foo", "--foo"},
        {"\"--remote-debugging-address=0.0.0.0\" --lang=\"en US\"", "\"--lang=en US\""},
    };
    for (const auto& [flags, kept] : cases) {
        const std::string stripped = strip_switches_from_flags(flags, kDebugging);
        EXPECT_EQ(stripped, kept) << flags;
        // What is left reads back as the arguments that were kept.
        for (const std::string& argument : split_engine_flags(stripped)) {
            EXPECT_FALSE(is_listed_switch(argument, kDebugging)) << argument;
        }
    }
    EXPECT_EQ(split_engine_flags(join_engine_flags({"--lang=en US", "--b"})),
              (std::vector<std::string>{"--lang=en US", "--b"}));
}

TEST(EngineSwitches, EditsOnlyWhatThePolicyNames) {
    const EngineSwitchPolicy policy{.cleared_variables = {"DEBUG_ADDRESS"},
                                    .flag_variables = {"FLAGS", "MORE_FLAGS", "ABSENT_FLAGS"},
                                    .switch_prefixes = kDebugging};
    const std::map<std::string, std::string> env{
        {"DEBUG_ADDRESS", "127.0.0.1:9222"},
        {"FLAGS", "--disable-gpu --remote-debugging-port=9222"},
        {"MORE_FLAGS", "--remote-debugging-pipe"},
        {"OTHER", "--remote-debugging-port=1"},
    };
    const auto edits = environment_edits(policy, [&](const std::string& name) -> std::optional<std::string> {
        const auto found = env.find(name);
        return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(edits, (std::vector<EnvironmentEdit>{
                         {"DEBUG_ADDRESS", std::nullopt},
                         {"FLAGS", "--disable-gpu"},
                         {"MORE_FLAGS", std::nullopt},
                     }));
    EXPECT_TRUE(environment_edits(policy, [](const std::string&) { return std::optional<std::string>(); }).empty());
}

TEST(EngineSwitches, MovesATestDebuggingAddressOntoLoopback) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"9222", "127.0.0.1:9222"},       {"127.0.0.1:9222", "127.0.0.1:9222"}, {"0.0.0.0:9222", "127.0.0.1:9222"},
        {"[::]:9222", "127.0.0.1:9222"},  {"0", std::nullopt},                  {"65536", std::nullopt},
        {"host:", std::nullopt},          {"", std::nullopt},                   {"92a2", std::nullopt},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(loopback_debugging_address(address), expected) << address;
}

}  // namespace
}  // namespace marivane::shell
