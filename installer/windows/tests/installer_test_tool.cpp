// What the installer tests ask of Windows under wine, one subcommand a run:
//   agent-pid PATH        the id of a running process whose image is PATH (exit 1: none)
//   end-all PATH          ends every process whose image is PATH (leftovers of an earlier run)
//   window                "PID FOREGROUND" of the agent's main window (FOREGROUND 1 when it is
//                         the foreground window); exit 1 when there is none
//   titled TITLE          the process id of a shown top-level window with this title (exit 1: none)
//   close                 asks the agent's main window to close and waits (20 s) for its process
//   hold SECONDS [PATH]   prints its own process id, then stays SECONDS (holding PATH open
//                         without sharing write or delete access, as a running program would)
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "shell/windows/window.h"

namespace {

using marivane::win::kMainWindowClass;

std::wstring image_of(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return L"";
    wchar_t path[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::wstring(path, size) : L"";
}

// Calls `each` with the id of every process whose image is `path`; gives their number.
template <class Each>
int for_each_process_of(const wchar_t* path, Each each) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(image_of(entry.th32ProcessID).c_str(), path) == 0) {
            each(entry.th32ProcessID);
            ++found;
        }
    }
    CloseHandle(snapshot);
    return found;
}

int end_all(const wchar_t* path) {
    for_each_process_of(path, [](DWORD pid) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!process) return;
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    });
    return 0;
}

int agent_pid(const wchar_t* path) {
    const int found = for_each_process_of(path, [](DWORD pid) { std::printf("%lu\n", static_cast<unsigned long>(pid)); });
    return found ? 0 : 1;
}

int window() {
    HWND hwnd = FindWindowW(kMainWindowClass, nullptr);
    if (!hwnd) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    std::printf("%lu %d\n", static_cast<unsigned long>(pid), GetForegroundWindow() == hwnd ? 1 : 0);
    return 0;
}

int titled(const wchar_t* title) {
    HWND hwnd = FindWindowW(nullptr, title);
    if (!hwnd || !IsWindowVisible(hwnd)) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    std::printf("%lu\n", static_cast<unsigned long>(pid));
    return 0;
}

int close_agent() {
    HWND hwnd = FindWindowW(kMainWindowClass, nullptr);
    if (!hwnd) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    const DWORD waited = process ? WaitForSingleObject(process, 20000) : WAIT_FAILED;
    if (process) CloseHandle(process);
    return waited == WAIT_OBJECT_0 ? 0 : 1;
}

int hold(int seconds, const wchar_t* path) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (path) {
        file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
    }
    std::printf("%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"agent-pid" && argc == 3) return agent_pid(argv[2]);
    if (command == L"end-all" && argc == 3) return end_all(argv[2]);
    if (command == L"window" && argc == 2) return window();
    if (command == L"titled" && argc == 3) return titled(argv[2]);
    if (command == L"close" && argc == 2) return close_agent();
    if (command == L"hold" && (argc == 3 || argc == 4)) return hold(_wtoi(argv[2]), argc == 4 ? argv[3] : nullptr);
    std::fprintf(stderr, "usage: installer_test_tool agent-pid PATH | end-all PATH | window | titled TITLE | close | hold SECONDS [PATH]\n");
    return 64;
}
