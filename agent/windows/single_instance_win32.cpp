// Windows: a named mutex in the session's namespace is the claim; the running agent's window is
// found by its class and brought to the front by the new process, which Windows lets take the
// foreground since the user just started it.
#include <windows.h>

#include "shell/windows/window.h"
#include "agent/single_instance.h"

namespace marivane {
namespace {

constexpr wchar_t kMutexName[] = L"Local\\com.marivane.desktop-agent.single-instance";
constexpr int kWindowWaitSteps = 100;
constexpr DWORD kWindowWaitStepMs = 100;

struct Search {
    DWORD own_pid;
    HWND found = nullptr;
};

BOOL CALLBACK match_main_window(HWND hwnd, LPARAM lp) {
    auto* search = reinterpret_cast<Search*>(lp);
    wchar_t name[64] = L"";
    if (!GetClassNameW(hwnd, name, 64) || wcscmp(name, win::kMainWindowClass) != 0) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->own_pid) return TRUE;
    search->found = hwnd;
    return FALSE;
}

}  // namespace

InstanceClaim claim_single_instance() {
    // Held until the process ends; the system releases it even after a crash.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    const DWORD error = GetLastError();
    if (mutex && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceClaim::another_running;
    }
    // Exists, but created with rights this process lacks: still another agent of this session.
    if (!mutex && error == ERROR_ACCESS_DENIED) return InstanceClaim::another_running;
    return InstanceClaim::claimed;
}

bool bring_running_agent_to_front() {
    Search search{GetCurrentProcessId()};
    for (int step = 0; step < kWindowWaitSteps && !search.found; ++step) {
        if (step > 0) Sleep(kWindowWaitStepMs);
        EnumWindows(match_main_window, reinterpret_cast<LPARAM>(&search));
    }
    if (!search.found) return false;
    ShowWindow(search.found, IsIconic(search.found) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(search.found);
    return true;
}

}  // namespace marivane
