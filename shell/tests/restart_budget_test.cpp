// The engine's restart budget: a sliding window, not a lifetime count and not a fixed period.
#include <gtest/gtest.h>

#include <vector>

#include "shell/restart_budget.h"

namespace marivane::shell {
namespace {

using std::chrono::seconds;

TEST(RestartBudget, AllowsAtMostThreeRestartsInAnySixtySeconds) {
    struct Case {
        const char* name;
        std::vector<int> at_seconds;
        std::vector<bool> allowed;
    };
    const Case cases[] = {
        {"three at once, the fourth refused", {0, 0, 0, 0}, {true, true, true, false}},
        {"a refused one is not counted", {0, 1, 2, 30, 60}, {true, true, true, false, true}},
        {"the oldest leaves the window at exactly 60 s", {0, 10, 20, 59, 60}, {true, true, true, false, true}},
        {"spread out, never refused", {0, 30, 61, 92, 123, 154}, {true, true, true, true, true, true}},
        {"the window slides with each restart", {0, 40, 50, 70, 89, 100}, {true, true, true, true, false, true}},
    };
    for (const auto& c : cases) {
        RestartBudget budget(3, seconds(60));
        const auto start = RestartBudget::Clock::time_point{} + seconds(1000);
        for (size_t i = 0; i < c.at_seconds.size(); ++i)
            EXPECT_EQ(budget.try_restart(start + seconds(c.at_seconds[i])), c.allowed[i]) << c.name << ", restart " << i;
    }
}

}  // namespace
}  // namespace marivane::shell
