#include "input_tracker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace marivane {
namespace {

constexpr std::array<std::uint8_t, 256> make_tracked_table() {
    std::array<std::uint8_t, 256> t{};
    auto range = [&t](unsigned first, unsigned last) {
        for (unsigned vk = first; vk <= last; ++vk) t[vk] = 1;
    };
    range(0x08, 0x09);  // Backspace, Tab
    range(0x0D, 0x0D);  // Enter
    range(0x14, 0x14);  // Caps Lock
    range(0x1B, 0x1B);  // Escape
    range(0x20, 0x28);  // Space, Page Up/Down, End, Home, arrows
    range(0x2D, 0x2E);  // Insert, Delete
    range(0x30, 0x39);  // digits
    range(0x41, 0x5A);  // letters
    range(0x5B, 0x5C);  // Windows keys
    range(0x60, 0x6B);  // keypad digits, multiply, add
    range(0x6D, 0x6F);  // keypad subtract, decimal, divide
    range(0x70, 0x83);  // F1-F20
    range(0x92, 0x92);  // keypad equals
    range(0xA0, 0xA5);  // left/right Shift, Control, Alt
    range(0xBA, 0xC0);  // OEM punctuation ; = , - . / `
    range(0xDB, 0xDE);  // OEM punctuation [ \ ] '
    return t;
}

constexpr auto kTracked = make_tracked_table();

}  // namespace

bool is_tracked_key(unsigned virtual_key) { return virtual_key < 256 && kTracked[virtual_key] != 0; }

InputCounters::InputCounters(LineWriter writer) : writer_(std::move(writer)) {}

void InputCounters::write_line_to_stderr(const std::string& line) {
    // A windowed process may have no standard error at all; that is not a failure.
    if (std::fputs(line.c_str(), stderr) == EOF && errno != EBADF) {
        throw std::runtime_error("failed printing to stderr");
    }
    std::fflush(stderr);
}

void InputCounters::add_poll(bool cursor_moved, std::uint64_t new_key_presses) {
    // Once poisoned nothing is counted; the result only says so.
    (void)lock_.run_locked([&]() -> Result<Unit> {
        if (cursor_moved) ++counts_.mouse_moves;
        counts_.key_presses += new_key_presses;
        return Unit{};
    });
}

Result<InputCounts> InputCounters::collect_and_reset() {
    try {
        return lock_.run_locked([&]() -> Result<InputCounts> {
            const InputCounts copy = counts_;
            writer_("[InputTracker] Retrieved counts: mouse=" + std::to_string(copy.mouse_moves) +
                    ", keys=" + std::to_string(copy.key_presses) + "\n");
            counts_ = InputCounts{};
            return copy;
        });
    } catch (...) {
        // The failed write has poisoned the lock; the page falls back to its own counters.
        return Error{kPoisonedLockText};
    }
}

bool InputCounters::poisoned() const { return lock_.poisoned(); }

std::shared_ptr<InputCounters> shared_input_counters() {
    static const auto counters = std::make_shared<InputCounters>();
    return counters;
}

InputTracker::InputTracker(InputPlatform& platform, InputCounters& counters)
    : platform_(platform), counters_(counters) {}

void InputTracker::take_baseline() {
    previous_position_ = platform_.poll_cursor_position();
    previous_keys_ = platform_.poll_pressed_keys();
}

void InputTracker::poll() {
    const CursorPosition position = platform_.poll_cursor_position();
    std::vector<std::uint8_t> keys = platform_.poll_pressed_keys();
    std::uint64_t newly_down = 0;
    for (std::uint8_t key : keys) {
        if (!std::binary_search(previous_keys_.begin(), previous_keys_.end(), key)) ++newly_down;
    }
    counters_.add_poll(position != previous_position_, newly_down);
    previous_position_ = position;
    previous_keys_ = std::move(keys);
}

Result<InputCounts> get_and_reset_input_counts() { return shared_input_counters()->collect_and_reset(); }

}  // namespace marivane
