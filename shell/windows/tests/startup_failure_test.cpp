// The agent executable without a usable WebView2: it must end with status 101, a line on standard
// error and a message box (found and dismissed here), and no main window. Runs the real exe in a
// folder of its own, with or without a stand-in loader DLL beside it.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell_texts.h"
#include "shell/windows/window.h"
#include "shell/windows/webview2_texts.h"
#include "base/windows/wide_text.h"

namespace {

namespace fs = std::filesystem;
using namespace marivane::win;

struct AgentRun {
    DWORD exit_code = 0;
    std::string stderr_text;
    std::string box_text;
    bool main_window_seen = false;
};

struct WindowSearch {
    DWORD pid;
    HWND box = nullptr;
    bool main_window = false;
};

BOOL CALLBACK collect_text(HWND child, LPARAM lp) {
    wchar_t text[1024] = {};
    GetWindowTextW(child, text, 1024);
    *reinterpret_cast<std::wstring*>(lp) += std::wstring(text) + L"\n";
    return TRUE;
}

BOOL CALLBACK find_windows(HWND hwnd, LPARAM lp) {
    auto* search = reinterpret_cast<WindowSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->pid) return TRUE;
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)) search->box = hwnd;
    if (std::wstring(cls) == kMainWindowClass && IsWindowVisible(hwnd)) search->main_window = true;
    return TRUE;
}

fs::path scratch_folder(const char* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    fs::path dir = fs::path(temp) / (L"marivane-startup-" + std::to_wstring(GetCurrentProcessId()) + L"-" + widen(name));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

AgentRun run_agent(const fs::path& exe) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    CreatePipe(&read_end, &write_end, &sa, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    AgentRun run;
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, exe.parent_path().c_str(), &si, &pi)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return run;
    }
    CloseHandle(write_end);
    // Drains what the agent wrote so far, without blocking.
    auto drain = [&] {
        DWORD available = 0;
        char buf[4096];
        while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available) {
            DWORD n = 0;
            if (!ReadFile(read_end, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || !n) break;
            run.stderr_text.append(buf, n);
        }
    };

    // The box appears once start-up has failed; dismissing it ends the process. The dismissal is
    // repeated while the box is there, in case it came before the box was ready for it.
    const ULONGLONG deadline = GetTickCount64() + 80'000;
    while (GetTickCount64() < deadline && WaitForSingleObject(pi.hProcess, 200) == WAIT_TIMEOUT) {
        drain();
        WindowSearch search{pi.dwProcessId};
        EnumWindows(find_windows, reinterpret_cast<LPARAM>(&search));
        run.main_window_seen |= search.main_window;
        if (search.box) {
            std::wstring text;
            EnumChildWindows(search.box, collect_text, reinterpret_cast<LPARAM>(&text));
            if (!text.empty()) run.box_text = narrow(text);
            PostMessageW(search.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the agent did not end; stderr so far:\n" << run.stderr_text;
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10'000);
    }
    drain();
    GetExitCodeProcess(pi.hProcess, &run.exit_code);
    // The agent's C runtime writes text mode: compare lines without their carriage returns.
    std::erase(run.stderr_text, '\r');
    CloseHandle(read_end);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

struct Case {
    const char* name;
    const char* fake_mode;  // nullptr: no loader DLL beside the exe
    const char* expected;
    const char* advice;
};

class StartupFailure : public ::testing::TestWithParam<Case> {};

TEST_P(StartupFailure, ExitsWith101TheMessageAndABox) {
    const Case& c = GetParam();
    const fs::path dir = scratch_folder(c.name);
    const fs::path exe = dir / "marivane-agent.exe";
    fs::copy_file(widen(MARIVANE_AGENT_EXE), exe);
    if (c.fake_mode) {
        fs::copy_file(widen(FAKE_LOADER_DLL), dir / "WebView2Loader.dll");
        SetEnvironmentVariableW(L"MARIVANE_FAKE_WEBVIEW2", widen(c.fake_mode).c_str());
    }
    // A release build must not hand these to the engine.
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222");
    SetEnvironmentVariableW(L"webview2_pipe_for_script_debugger", L"probe");

    const AgentRun run = run_agent(exe);
    SetEnvironmentVariableW(L"MARIVANE_FAKE_WEBVIEW2", nullptr);

    EXPECT_EQ(run.exit_code, 101u) << run.stderr_text;
    const std::string line = std::string(marivane::shell::kRunFailedPrefix) + c.expected;
    EXPECT_NE(run.stderr_text.find(line), std::string::npos) << run.stderr_text;
    EXPECT_NE(run.box_text.find(c.expected), std::string::npos) << "box: " << run.box_text;
    EXPECT_NE(run.box_text.find(c.advice), std::string::npos) << "box: " << run.box_text;
    EXPECT_FALSE(run.main_window_seen) << "no window is shown when start-up fails";

    if (std::string(c.fake_mode ? c.fake_mode : "") == "no-environment") {
        // The engine got the per-user profile folder named by the identifier, and no debugging switches.
        PWSTR local = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
        const std::string folder = "fake loader: user data folder=" + narrow(local) + "\\com.marivane.desktop-agent\n";
        CoTaskMemFree(local);
        EXPECT_NE(run.stderr_text.find(folder), std::string::npos) << run.stderr_text;
        // marivane-agent.exe is always the release flavour.
        EXPECT_NE(run.stderr_text.find("fake loader: WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=<unset>"), std::string::npos)
            << run.stderr_text;
        EXPECT_NE(run.stderr_text.find("fake loader: WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER=<unset>"), std::string::npos)
            << run.stderr_text;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    WithoutWebView2, StartupFailure,
    ::testing::Values(Case{"no_loader", nullptr, kLoaderMissingText, kReinstallAdvice},
                      Case{"no_runtime", "no-runtime", kRuntimeMissingText, kRuntimeAdvice},
                      Case{"no_environment", "no-environment", kRuntimeMissingText, kRuntimeAdvice}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
