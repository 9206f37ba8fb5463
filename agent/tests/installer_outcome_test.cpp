// The installer's last logged outcome as the agent reports it at start-up.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "agent/installer_outcome.h"

namespace {

namespace fs = std::filesystem;
using marivane::kInstallerLogName;
using marivane::last_installer_outcome;

class InstallerOutcomeTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("marivane-outcome-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    void write_log(const std::string& text) {
        std::ofstream(folder_ / kInstallerLogName, std::ios::binary) << text;
    }
    fs::path folder_;
};

TEST_F(InstallerOutcomeTest, NoLogMeansNothingToReport) { EXPECT_EQ(last_installer_outcome(folder_), std::nullopt); }

// An executable folder that could not be found is no folder: the working folder's log is not ours.
TEST_F(InstallerOutcomeTest, AnUnknownFolderIsNotTheWorkingFolder) {
    write_log("update 0.2.0: installed\n");
    const fs::path before = fs::current_path();
    fs::current_path(folder_);
    const auto reported = last_installer_outcome(fs::path());
    fs::current_path(before);
    EXPECT_EQ(reported, std::nullopt);
}

TEST_F(InstallerOutcomeTest, ReportsTheLastLine) {
    struct Case {
        const char* name;
        std::string log;
        std::optional<std::string> reported;
    };
    const std::string long_history = std::string(10000, 'x') + "\r\nupdate 0.2.0: installed\r\n";
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"only line ends", "\r\n\r\n", std::nullopt},
        {"one line without end", "install 0.1.2: installed", "install 0.1.2: installed"},
        {"CRLF lines, last wins", "install 0.1.2: installed\r\nupdate 0.2.0: failed\r\n", "update 0.2.0: failed"},
        {"history longer than the tail read", long_history, "update 0.2.0: installed"},
        {"control characters become spaces", "a\tb\x1b[31mc\n", "a b [31mc"},
    };
    for (const Case& c : cases) {
        write_log(c.log);
        EXPECT_EQ(last_installer_outcome(folder_), c.reported) << c.name;
    }
}

// Something else under the log's name is no log: nothing is reported, and the start goes on.
TEST_F(InstallerOutcomeTest, ReadsOnlyARegularFile) {
    const fs::path log = folder_ / kInstallerLogName;
    fs::create_directory(log);
    EXPECT_EQ(last_installer_outcome(folder_), std::nullopt) << "a folder";
    fs::remove(log);
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    auto outcome = std::async(std::launch::async, [this] { return last_installer_outcome(folder_); });
    if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "a pipe under the log's name held the start";
        // A writer that comes and goes gives the blocked reader its end of file.
        if (const int fd = ::open(log.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    }
    EXPECT_EQ(outcome.get(), std::nullopt) << "a pipe";
#endif
}

}  // namespace
