#pragma once
// How often the web engine may be restarted: at most a number of restarts within a sliding
// window, so that an engine that dies at every start ends the agent instead of looping.
#include <chrono>
#include <cstddef>
#include <deque>

namespace marivane::shell {

class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(std::size_t max_restarts, Clock::duration window) : max_(max_restarts), window_(window) {}

    // Counts a restart at `now` and returns true, or returns false when `max_restarts` happened
    // within the window before it (nothing is counted then).
    bool try_restart(Clock::time_point now);

private:
    std::size_t max_;
    Clock::duration window_;
    std::deque<Clock::time_point> recent_;
};

}  // namespace marivane::shell
