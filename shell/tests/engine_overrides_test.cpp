// Release builds remove the loader's override variables (remote debugging through extra browser
// arguments, a script-debugger pipe, another engine or profile folder) before the engine starts.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/engine_overrides.h"

namespace {

using marivane::win::clear_engine_overrides;
using marivane::win::engine_overrides_to_clear;
using marivane::win::is_engine_override_variable;

TEST(EngineOverrides, RecognisesTheLoaderVariablesInAnyCase) {
    struct Case {
        const char* name;
        bool cleared;
    } cases[] = {
        {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", true},
        {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", true},
        {"WEBVIEW2_USER_DATA_FOLDER", true},
        {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", true},
        {"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", true},
        {"WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER", true},
        {"WEBVIEW2_CHANNEL_SEARCH_KIND", true},
        {"webview2_additional_browser_arguments", true},  // Windows variable names ignore case
        {"WebView2_Pipe_For_Script_Debugger", true},
        {"WEBVIEW2_", false},  // the bare prefix names nothing
        {"WEBVIEW2", false},
        {"MY_WEBVIEW2_FOLDER", false},
        {"PATH", false},
        {"LOCALAPPDATA", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_engine_override_variable(c.name), c.cleared) << c.name;
}

TEST(EngineOverrides, OnlyReleaseBuildsClear) {
    const std::vector<std::string> env{"PATH", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "TEMP",
                                       "webview2_user_data_folder"};
    EXPECT_EQ(engine_overrides_to_clear(env, true),
              (std::vector<std::string>{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "webview2_user_data_folder"}));
    EXPECT_TRUE(engine_overrides_to_clear(env, false).empty());
}

std::wstring env_value(const wchar_t* name) {
    wchar_t buf[512];
    const DWORD n = GetEnvironmentVariableW(name, buf, 512);
    return n ? std::wstring(buf, n) : L"<unset>";
}

TEST(EngineOverrides, ClearsTheProcessEnvironmentAndLeavesTheRest) {
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222 --auto-open-devtools-for-tabs");
    SetEnvironmentVariableW(L"webview2_pipe_for_script_debugger", L"pipe");
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\elsewhere");
    SetEnvironmentVariableW(L"MARIVANE_UNRELATED", L"kept");

    EXPECT_TRUE(clear_engine_overrides(false).empty());
    EXPECT_EQ(env_value(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), L"--remote-debugging-port=9222 --auto-open-devtools-for-tabs");

    const auto cleared = clear_engine_overrides(true);
    EXPECT_EQ(cleared.size(), 3u);
    for (const wchar_t* name : {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
                                L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"})
        EXPECT_EQ(env_value(name), L"<unset>");
    EXPECT_EQ(env_value(L"MARIVANE_UNRELATED"), L"kept");
    EXPECT_NE(env_value(L"PATH"), L"<unset>");
}

}  // namespace
