// A program that only shows a window in front, copied under a browser's file name
// (chrome.exe, msedge.exe, ...) so that the foreground-window reader sees that browser. The
// window's title is the first argument; it runs until it is ended.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR title, int) {
    const HWND window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                        300, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    SetForegroundWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
