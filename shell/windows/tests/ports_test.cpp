// The shell core's ports on Win32: work posted from any thread runs on the main thread, in order,
// from its message loop.
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/windows/ports.h"

namespace {

using marivane::win::MainThreadTasks;

// Dispatches the calling thread's messages until done() holds or ten seconds have passed. It
// returns the same way in both cases, so callers must check afterwards what was reached.
void pump_until(const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + 10'000;
    MSG msg;
    while (!done() && GetTickCount64() < deadline) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Yields between polls, so that waiting for the other thread does not keep a core busy.
        Sleep(1);
    }
}

TEST(MainThreadTasks, PostedWorkRunsOnTheMainThreadInOrder) {
    MainThreadTasks tasks;
    const DWORD main_thread = GetCurrentThreadId();
    std::vector<int> ran;
    std::vector<DWORD> threads;
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        // Each task needs its own copy of i, because it can run after the loop has moved on or
        // ended.
        for (int i = 0; i < 50; ++i)
            tasks.post_to_main([&, i] {
                ran.push_back(i);
                threads.push_back(GetCurrentThreadId());
            });
        posted = true;
    });
    // The flag is atomic because the worker sets it; ran needs no lock as long as tasks run on
    // this thread.
    pump_until([&] { return posted && ran.size() == 50; });
    worker.join();
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
    for (DWORD t : threads) EXPECT_EQ(t, main_thread);
}

TEST(MainThreadTasks, BackgroundWorkRunsElsewhereAndReportsBack) {
    MainThreadTasks tasks;
    const DWORD main_thread = GetCurrentThreadId();
    std::atomic<DWORD> worker_thread{0};
    // Zero means "not reported yet", since Windows gives no thread that id.
    DWORD reported_on = 0;
    tasks.run_in_background([&] {
        worker_thread = GetCurrentThreadId();
        tasks.post_to_main([&] { reported_on = GetCurrentThreadId(); });
    });
    pump_until([&] { return reported_on != 0; });
    EXPECT_NE(worker_thread.load(), main_thread);
    EXPECT_EQ(reported_on, main_thread);
}

}  // namespace
