// Stays alive in the wine prefix while the stand-in suite runs, so that every agent start finds
// wine's services and its desktop process already up (started here, with no pipes of the tests
// inherited). The hidden window is what makes wine start the desktop. Ends after an hour at most.
#include <windows.h>

int main() {
    HWND window = CreateWindowExW(0, L"STATIC", L"stand-in holder", 0, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    SetTimer(window, 1, 60 * 60 * 1000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageW(&msg);
    }
    return 0;
}
