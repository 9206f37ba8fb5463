// What the engine's processes inherit from the launch set-up: the allocator limits that hand a
// live view's large blocks back, without overriding limits the user chose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/engine_launch.h"

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void launch() {
    char name[] = "marivane-agent";
    char* argv[] = {name, nullptr};
    marivane::shell::prepare_engine_launch(1, argv);
}

TEST(EngineLaunch, SetsTheAllocatorLimitsTheEngineProcessesInherit) {
    ::unsetenv("MALLOC_MMAP_THRESHOLD_");
    ::unsetenv("MALLOC_TRIM_THRESHOLD_");
    launch();
    EXPECT_EQ(variable("MALLOC_MMAP_THRESHOLD_"), "262144");
    EXPECT_EQ(variable("MALLOC_TRIM_THRESHOLD_"), "1048576");
}

TEST(EngineLaunch, KeepsAllocatorLimitsTheUserSet) {
    ::setenv("MALLOC_MMAP_THRESHOLD_", "65536", 1);
    ::unsetenv("MALLOC_TRIM_THRESHOLD_");
    launch();
    EXPECT_EQ(variable("MALLOC_MMAP_THRESHOLD_"), "65536");
    EXPECT_EQ(variable("MALLOC_TRIM_THRESHOLD_"), "1048576");
}

}  // namespace
