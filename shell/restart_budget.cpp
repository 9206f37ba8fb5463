/*
 * Counts restarts in a queue of times, oldest first; one exactly `window_` old no longer counts.
 */
#include "restart_budget.h"

namespace marivane::shell {

bool RestartBudget::try_restart(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (recent_.size() >= max_) return false;
    recent_.push_back(now);
    return true;
}

}  // namespace marivane::shell
