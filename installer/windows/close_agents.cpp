// Ends every running agent started from one executable file, for the installers before they
// replace or remove it (the MSI as a custom action, the setup program's uninstaller):
//   marivane-close-agents.exe PATH\marivane-agent.exe
// Each agent is asked to close first (WM_CLOSE to its main window, as the window's own close
// control does), waited for, and ended when it is still there after kCloseWaitMs (agents of other
// users' sessions, whose windows cannot be reached, end that way). Prints what it did.
// Exit status: 0 none runs any more; 1 one could not be ended; 64 bad command line.
//   marivane-close-agents.exe --remove-after PID FILE
// The uninstaller's last step (a running program cannot delete its own file): waits up to 60 s for
// process PID to end, then deletes FILE and its folder when that is empty.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/windows/window.h"

namespace {

constexpr DWORD kCloseWaitMs = 10000;
constexpr DWORD kEndWaitMs = 5000;

struct Agent {
    DWORD pid;
    HANDLE process;
};

std::wstring full_path(const wchar_t* path) {
    wchar_t buffer[MAX_PATH * 2] = L"";
    const DWORD n = GetFullPathNameW(path, MAX_PATH * 2, buffer, nullptr);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(buffer, n) : std::wstring(path);
}

std::wstring image_of(HANDLE process) {
    wchar_t path[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    return QueryFullProcessImageNameW(process, 0, path, &size) ? std::wstring(path, size) : L"";
}

std::vector<Agent> running_agents(const std::wstring& exe) {
    std::vector<Agent> agents;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return agents;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                     entry.th32ProcessID);
        if (!process) continue;
        if (_wcsicmp(image_of(process).c_str(), exe.c_str()) == 0) {
            agents.push_back({entry.th32ProcessID, process});
        } else {
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    return agents;
}

BOOL CALLBACK ask_to_close(HWND hwnd, LPARAM param) {
    const auto& agents = *reinterpret_cast<const std::vector<Agent>*>(param);
    wchar_t name[64] = L"";
    if (!GetClassNameW(hwnd, name, 64) || std::wcscmp(name, marivane::win::kMainWindowClass) != 0) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    for (const Agent& agent : agents) {
        if (agent.pid == pid) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

// Waits until every process has ended or `ms` has passed.
void wait_all(const std::vector<Agent>& agents, DWORD ms) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    for (const Agent& agent : agents) {
        const ULONGLONG now = GetTickCount64();
        WaitForSingleObject(agent.process, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
}

bool has_ended(const Agent& agent) { return WaitForSingleObject(agent.process, 0) == WAIT_OBJECT_0; }

int remove_after(DWORD pid, const std::wstring& file) {
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        WaitForSingleObject(process, 60000);
        CloseHandle(process);
    }
    for (int attempt = 0; attempt < 50 && !DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND; ++attempt) {
        Sleep(100);
    }
    const auto slash = file.find_last_of(L"\\/");
    if (slash != std::wstring::npos) RemoveDirectoryW(file.substr(0, slash).c_str());
    return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"--remove-after") == 0) {
        const unsigned long pid = std::wcstoul(argv[2], nullptr, 10);
        if (pid == 0 || !*argv[3]) return 64;
        return remove_after(static_cast<DWORD>(pid), full_path(argv[3]));
    }
    if (argc != 2 || !*argv[1]) {
        std::fprintf(stderr, "usage: marivane-close-agents PATH-OF-THE-AGENT-EXE\n");
        return 64;
    }
    const std::wstring exe = full_path(argv[1]);
    std::vector<Agent> agents = running_agents(exe);
    if (agents.empty()) {
        std::printf("no agent runs from %ls\n", exe.c_str());
        return 0;
    }
    EnumWindows(ask_to_close, reinterpret_cast<LPARAM>(&agents));
    wait_all(agents, kCloseWaitMs);
    int closed = 0, ended = 0, left = 0;
    for (const Agent& agent : agents) {
        if (has_ended(agent)) {
            ++closed;
            continue;
        }
        TerminateProcess(agent.process, 1);
        if (WaitForSingleObject(agent.process, kEndWaitMs) == WAIT_OBJECT_0) ++ended;
        else ++left;
    }
    for (const Agent& agent : agents) CloseHandle(agent.process);
    std::printf("agents running from %ls: %d closed, %d ended, %d left\n", exe.c_str(), closed, ended, left);
    return left == 0 ? 0 : 1;
}
