/*
 * Checks how polled input becomes counts, without a real input system. A scripted platform feeds
 * InputTracker one sample per poll; the tracker compares each with the one before and adds the
 * differences to InputCounters, which collect_and_reset then reads and clears. Further tests pin
 * down the set of tracked keys and use the counters directly: their log lines, their lasting
 * refusal to work after a failed log write, and their totals while one thread adds and another
 * collects.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <thread>

#include "../input_tracker.h"

namespace marivane {
namespace {

// What one poll sees: the cursor position and all keys held at that moment, not only the newly
// pressed ones.
struct Sample {
    CursorPosition cursor;
    std::vector<std::uint8_t> keys;
};

// Plays back one scripted sample per poll; the first sample is the baseline.
class ScriptedPlatform final : public InputPlatform {
public:
    explicit ScriptedPlatform(std::deque<Sample> samples) : samples_(std::move(samples)) {}
    // Only looks at the current sample; reading the keys is what moves on to the next. Each poll
    // must therefore read the cursor first and the keys once, and neither may be called on an
    // empty script.
    CursorPosition poll_cursor_position() override { return samples_.front().cursor; }
    std::vector<std::uint8_t> poll_pressed_keys() override {
        auto keys = samples_.front().keys;
        samples_.pop_front();
        return keys;
    }
    bool exhausted() const { return samples_.empty(); }

private:
    std::deque<Sample> samples_;
};

// The script needs at least one sample, which the baseline uses up. With n samples there are n - 1
// polls, so a script of three can give at most two moves.
InputCounts run_script(std::deque<Sample> samples, InputCounters& counters) {
    ScriptedPlatform platform(std::move(samples));
    InputTracker tracker(platform, counters);
    tracker.take_baseline();
    while (!platform.exhausted()) tracker.poll();
    auto result = counters.collect_and_reset();
    EXPECT_TRUE(result.ok());
    return result.ok() ? result.value() : InputCounts{};
}

InputCounters quiet_counters() {
    // The returned object is built directly in the caller's variable, so InputCounters need not be
    // movable.
    return InputCounters([](const std::string&) {});
}

// In the held-key row, A is absent from the baseline, new in the first poll, unchanged in the next
// two and gone in the last, which makes one press. The (0,0) row makes sure that the origin is
// treated as an ordinary position and not as a sign that no position is known.
TEST(InputTracker, CountsPollDifferences) {
    constexpr std::uint8_t A = 0x41, C = 0x43, LSHIFT = 0xA0, LCTRL = 0xA2;
    const struct {
        const char* what;
        std::deque<Sample> samples;
        InputCounts expected;
    } cases[] = {
        {"no input", {{{5, 5}, {}}, {{5, 5}, {}}, {{5, 5}, {}}}, {0, 0}},
        {"one move per poll whatever the distance", {{{0, 0}, {}}, {{900, -40}, {}}, {{901, -40}, {}}}, {2, 0}},
        {"x or y alone counts", {{{1, 1}, {}}, {{1, 2}, {}}, {{2, 2}, {}}}, {2, 0}},
        {"held key counts once", {{{0, 0}, {}}, {{0, 0}, {A}}, {{0, 0}, {A}}, {{0, 0}, {A}}, {{0, 0}, {}}}, {0, 1}},
        {"key down at baseline counts only after release and press",
         {{{0, 0}, {A}}, {{0, 0}, {A}}, {{0, 0}, {}}, {{0, 0}, {A}}}, {0, 1}},
        {"two keys going down together count two", {{{0, 0}, {}}, {{0, 0}, {C, LCTRL}}}, {0, 2}},
        {"shift then letter", {{{0, 0}, {}}, {{0, 0}, {LSHIFT}}, {{0, 0}, {A, LSHIFT}}}, {0, 2}},
        {"moves and keys together", {{{0, 0}, {}}, {{3, 3}, {A}}, {{4, 4}, {A, C}}}, {2, 2}},
        {"leaving and coming back to (0,0) are moves", {{{7, 7}, {}}, {{0, 0}, {}}, {{7, 7}, {}}}, {2, 0}},
    };
    for (const auto& c : cases) {
        InputCounters counters = quiet_counters();
        EXPECT_EQ(run_script(c.samples, counters), c.expected) << c.what;
    }
}

TEST(InputTracker, TrackedKeySet) {
    int tracked = 0;
    for (unsigned vk = 0; vk < 256; ++vk) tracked += is_tracked_key(vk) ? 1 : 0;
    // The exact total catches a key added or dropped by mistake that neither list below names.
    EXPECT_EQ(tracked, 107);
    for (unsigned vk : {0x08u, 0x0Du, 0x14u, 0x20u, 0x28u, 0x2Eu, 0x30u, 0x5Au, 0x5Cu, 0x60u, 0x6Bu, 0x6Du, 0x6Fu,
                        0x70u, 0x83u, 0x92u, 0xA0u, 0xA5u, 0xBAu, 0xC0u, 0xDBu, 0xDEu}) {
        EXPECT_TRUE(is_tracked_key(vk)) << std::hex << vk;
    }
    // Mouse buttons, generic modifiers, Pause, Print Screen, Apps, separator, F21+, Num/Scroll Lock,
    // media keys, codes past 0xDE.
    for (unsigned vk : {0x01u, 0x02u, 0x04u, 0x05u, 0x06u, 0x10u, 0x11u, 0x12u, 0x13u, 0x2Cu, 0x5Du, 0x6Cu, 0x84u,
                        0x87u, 0x90u, 0x91u, 0xA6u, 0xB7u, 0xC1u, 0xDFu, 0xE5u, 0xFFu, 256u}) {
        // The last value, 256, does not fit in a byte and must be refused as well.
        EXPECT_FALSE(is_tracked_key(vk)) << std::hex << vk;
    }
}

TEST(InputCounters, CollectLogsCopiesAndZeroes) {
    std::vector<std::string> lines;
    InputCounters counters([&](const std::string& line) { lines.push_back(line); });
    // The arguments are whether the cursor moved and how many keys went down, so these two polls
    // add up to 1 move and 2 + 1 = 3 keys.
    counters.add_poll(true, 2);
    counters.add_poll(false, 1);
    auto first = counters.collect_and_reset();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), (InputCounts{1, 3}));
    auto second = counters.collect_and_reset();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), (InputCounts{0, 0}));
    // A line is written for every collection, even when both counts are zero.
    EXPECT_EQ(lines, (std::vector<std::string>{"[InputTracker] Retrieved counts: mouse=1, keys=3\n",
                                              "[InputTracker] Retrieved counts: mouse=0, keys=0\n"}));
}

TEST(InputCounters, FailedLogWritePoisonsTheLockForGood) {
    bool fail_writes = true;
    InputCounters counters([&](const std::string&) {
        if (fail_writes) throw std::runtime_error("stderr gone");
    });
    counters.add_poll(true, 1);
    for (int i = 0; i < 3; ++i) {
        // The exception thrown by the log callback must come back as an error result, not escape
        // to the caller. The first round fails on the write itself, the later two only because of
        // the poison.
        auto result = counters.collect_and_reset();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
        fail_writes = false;  // even once writing works again, the poison stays
        counters.add_poll(true, 1);  // and nothing more is counted
    }
    EXPECT_TRUE(counters.poisoned());
}

TEST(InputCounters, NoIncrementIsLostOrReportedTwiceUnderConcurrency) {
    InputCounters counters([](const std::string&) {});
    constexpr int kPolls = 200000;
    std::thread writer([&] {
        for (int i = 0; i < kPolls; ++i) counters.add_poll(true, 2);
    });
    InputCounts total;
    // Collects while the writer is still adding, so the counts arrive in many portions. A lost
    // move would keep the total below 200000 and the loop would not end.
    while (total.mouse_moves < kPolls) {
        auto r = counters.collect_and_reset();
        ASSERT_TRUE(r.ok());
        total.mouse_moves += r.value().mouse_moves;
        total.key_presses += r.value().key_presses;
        if (total.mouse_moves < kPolls && writer.joinable() && total.mouse_moves == 0) std::this_thread::yield();
    }
    writer.join();
    auto rest = counters.collect_and_reset();
    ASSERT_TRUE(rest.ok());
    // All moves are already in the total, so the rest must add none; a portion handed out twice
    // would push the sum above 200000. Each poll also adds two keys, hence 400000 for those.
    EXPECT_EQ(total.mouse_moves + rest.value().mouse_moves, static_cast<std::uint64_t>(kPolls));
    EXPECT_EQ(total.key_presses + rest.value().key_presses, static_cast<std::uint64_t>(2 * kPolls));
}

}  // namespace
}  // namespace marivane
