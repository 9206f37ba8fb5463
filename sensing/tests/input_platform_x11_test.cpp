// Against the real X server: keys and pointer driven through XTEST by xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../input_tracker.h"

namespace marivane {
namespace {

// Returns once xdotool has exited. The ASSERT leaves only this helper, so after a failed command
// the calling test is marked failed but carries on.
void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Gives the server time to apply a key change before the keys are polled.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

class X11Input : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display: set DISPLAY (scripts/test runs Xvfb)";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    }
};

TEST_F(X11Input, KeysMapToVirtualKeyCodes) {
    auto platform = make_input_platform();
    // A key already held down would turn up in every row below, so the test stops here if there is
    // one.
    ASSERT_TRUE(platform->poll_pressed_keys().empty());
    const struct {
        const char* keysym;
        int vk;  // -1: not tracked
    } cases[] = {
        {"a", 0x41},         {"9", 0x39},        {"Return", 0x0D},     {"space", 0x20},
        {"Shift_L", 0xA0},   {"Control_L", 0xA2}, {"Alt_L", 0xA4},      {"Super_L", 0x5B},
        {"KP_7", 0x67},      {"KP_Add", 0x6B},   {"F5", 0x74},         {"semicolon", 0xBA},
        {"bracketleft", 0xDB}, {"apostrophe", 0xDE}, {"Left", 0x25},   {"Delete", 0x2E},
        {"Num_Lock", -1},    {"Print", -1},      {"Pause", -1},        {"Menu", -1},
        {"XF86AudioPlay", -1}, {"Scroll_Lock", -1},
    };
    for (const auto& c : cases) {
        xdotool(std::string("keydown ") + c.keysym);
        settle();
        const auto down = platform->poll_pressed_keys();
        // Released before the result is checked, so a failing row cannot leave its key down for
        // the next one.
        xdotool(std::string("keyup ") + c.keysym);
        settle();
        if (c.vk < 0) {
            EXPECT_TRUE(down.empty()) << c.keysym << " reported as 0x" << std::hex << (down.empty() ? 0 : down[0]);
        } else {
            // Compares the whole list: Shift_L must give A0 alone, without a second, generic code
            // for Shift beside it.
            EXPECT_EQ(down, std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.vk)}) << c.keysym;
        }
    }
    // Num Lock toggles state on the server; put it back as it was.
    xdotool("key Num_Lock");
}

TEST_F(X11Input, TrackerCountsMovesAndTaps) {
    auto counters = std::make_shared<InputCounters>([](const std::string&) {});
    // Puts the pointer at a known place before the tracker starts, so that the first step of the
    // loop, to (50, 30), is certain to be a move.
    xdotool("mousemove 10 10");
    InputTrackerThread tracker = start_input_tracker(counters);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Throws away whatever was counted during start-up; the totals below then belong to this
    // test's input alone.
    ASSERT_TRUE(counters->collect_and_reset().ok());

    for (int i = 1; i <= 5; ++i) {
        xdotool("mousemove " + std::to_string(10 + 40 * i) + " " + std::to_string(10 + 20 * i));
        // A poll counts at most one move, so steps that followed too quickly would merge and the
        // total would fall short of 5.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // A key held for well over one poll counts once; a second tap counts again.
    xdotool("keydown b");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    xdotool("keyup b");
    // The release must be seen by a poll of its own; otherwise both taps would look like one long
    // hold and count once.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    xdotool("keydown b");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    xdotool("keyup b");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));

    auto counts = counters->collect_and_reset();
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value().mouse_moves, 5u);
    EXPECT_EQ(counts.value().key_presses, 2u);

    // Once stopped (and joined), nothing more is counted.
    tracker.stop();
    // The last position was (210, 110), so a tracker still running would count this move.
    xdotool("mousemove 300 300");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    counts = counters->collect_and_reset();
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value().mouse_moves, 0u);
}

}  // namespace
}  // namespace marivane
