#pragma once
// Test helper: keeps this thread's windows answering for `ms` milliseconds (wine delivers
// cursor and focus changes through the message queue).
#include <windows.h>

#include <chrono>
#include <thread>

inline void pump_for(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
