// Against the Win32 input state (under wine in CI), driven by SetCursorPos and SendInput.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../input_tracker.h"
#include "base/windows/tests/message_pump.h"

namespace marivane {
namespace {

void send_key(WORD vk, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof(INPUT)), 1u);
}

// Under wine, cursor warps and key state reach the process only while one of its windows
// is shown and has the focus.
class Win32Input : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        SetForegroundWindow(window_);
        SetFocus(window_);
        pump_for(200);
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
    }
    HWND window_ = nullptr;
};

TEST_F(Win32Input, CursorPositionFollowsTheSystemCursor) {
    auto platform = make_input_platform();
    ASSERT_TRUE(SetCursorPos(123, 77));
    // The move reaches the X server asynchronously under wine; give it a moment.
    CursorPosition seen;
    for (int i = 0; i < 50 && seen != CursorPosition{123, 77}; ++i) {
        pump_for(20);
        seen = platform->poll_cursor_position();
    }
    EXPECT_EQ(seen, (CursorPosition{123, 77}));
}

TEST_F(Win32Input, TrackerCountsMovesAndKeys) {
    auto counters = std::make_shared<InputCounters>([](const std::string&) {});
    InputTrackerThread tracker = start_input_tracker(counters);
    pump_for(250);
    ASSERT_TRUE(counters->collect_and_reset().ok());

    for (int i = 1; i <= 4; ++i) {
        SetCursorPos(20 + 30 * i, 20 + 10 * i);
        pump_for(250);
    }
    send_key('K', true);
    pump_for(500);
    send_key('K', false);
    pump_for(250);

    auto counts = counters->collect_and_reset();
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value().mouse_moves, 4u);
    EXPECT_EQ(counts.value().key_presses, 1u);
}

}  // namespace
}  // namespace marivane
