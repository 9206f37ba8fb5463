/*
 * Runs closures from window messages: post queues one and sends one kRunMessage for it, post_after
 * files one under a timer id, and window_proc takes out and runs one closure per message. The
 * mutex covers only g_queue; g_timers and g_next_timer have no lock, so post_after belongs on the
 * window's thread.
 */
#include "main_thread.h"

#include <windows.h>

#include <deque>
#include <map>
#include <mutex>

#include "runtime_log.h"

namespace fake_webview2 {
namespace {

constexpr UINT kRunMessage = WM_APP + 0x77;
HWND g_window = nullptr;
std::mutex g_mutex;
std::deque<std::function<void()>> g_queue;
std::map<UINT_PTR, std::function<void()>> g_timers;
UINT_PTR g_next_timer = 1;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunMessage) {
        std::function<void()> task;
        {
            // Held only while the task is taken out: a task may call post, which locks the same
            // non-recursive mutex.
            std::lock_guard lock(g_mutex);
            if (g_queue.empty()) return 0;
            task = std::move(g_queue.front());
            g_queue.pop_front();
        }
        task();
        return 0;
    }
    if (msg == WM_TIMER) {
        // Windows timers repeat until killed; killing it before the task runs keeps it to one
        // shot.
        KillTimer(hwnd, wp);
        auto it = g_timers.find(wp);
        if (it == g_timers.end()) return 0;
        auto task = std::move(it->second);
        g_timers.erase(it);
        task();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void start_main_thread_queue() {
    if (g_window) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FakeWebView2Queue";
    RegisterClassExW(&wc);
    g_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!g_window) fatal("the stand-in's message window could not be created");
}

void stop_main_thread_queue() {
    if (!g_window) return;
    DestroyWindow(g_window);
    g_window = nullptr;
    UnregisterClassW(L"FakeWebView2Queue", GetModuleHandleW(nullptr));
    // Receives the queue under the lock and is destroyed after the lock is released, so
    // destructors of captured objects run without g_mutex held.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(g_mutex);
        dropped.swap(g_queue);
    }
    g_timers.clear();
}

void post(std::function<void()> task) {
    {
        std::lock_guard lock(g_mutex);
        g_queue.push_back(std::move(task));
    }
    PostMessageW(g_window, kRunMessage, 0, 0);
}

void post_after(unsigned ms, std::function<void()> task) {
    const UINT_PTR id = g_next_timer++;
    g_timers[id] = std::move(task);
    SetTimer(g_window, id, ms, nullptr);
}

}  // namespace fake_webview2
