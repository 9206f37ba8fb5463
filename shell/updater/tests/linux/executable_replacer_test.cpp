// Linux installation: the executable is replaced atomically and the restart runs only at finish().
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/updater/linux/executable_replacer.h"

namespace marivane::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test its own temporary directory holding one fake executable, and records restarts as
// text instead of performing them.
class ExecutableReplacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/marivane-replacer-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        agent_ = dir_ / "marivane-agent";
        // The literal is split after \x7f because E is a hex digit and would otherwise be read as
        // part of the escape.
        std::ofstream(agent_, std::ios::binary) << "\x7f" "ELF old version";
        // 0750 differs from the usual 0644 or 0755 of a new file, so a replacement that forgot to
        // copy the mode would show.
        fs::permissions(agent_, static_cast<fs::perms>(0750));
    }
    void TearDown() override { fs::remove_all(dir_); }

    ExecutableReplacer replacer(const fs::path& executable) {
        return ExecutableReplacer(executable.string(), {executable.string(), "--flag"},
                                  [this](const std::string& exe, const std::vector<std::string>& argv) {
                                      restarts_.push_back(exe + " " + argv.at(1));
                                  });
    }

    // Counts everything in the directory; a leftover temporary file would make it 2.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

    fs::path dir_;
    fs::path agent_;
    std::vector<std::string> restarts_;
};

TEST_F(ExecutableReplacerTest, ReplacesTheExecutableKeepingItsModeAndRestartsOnlyAtFinish) {
    // An ELF file and a script are both accepted. The second round replaces the file installed by
    // the first, so the mode has to survive two replacements.
    for (const std::string& package : {std::string("\x7f" "ELF new version"), std::string("#!/bin/sh\necho new\n")}) {
        auto installer = replacer(agent_);
        ASSERT_TRUE(installer.install({"0.2.0", "http://feed/agent", package}));
        EXPECT_EQ(read_file(agent_), package);
        EXPECT_EQ(static_cast<unsigned>(fs::status(agent_).permissions() & fs::perms::mask), 0750u);
        EXPECT_EQ(entries(), 1u) << "no temporary file is left beside the executable";
        EXPECT_TRUE(restarts_.empty());
        installer.finish();
        EXPECT_EQ(restarts_, std::vector<std::string>{agent_.string() + " --flag"});
        // Cleared so that the next round again sees no restart before finish().
        restarts_.clear();
    }
}

TEST_F(ExecutableReplacerTest, RefusesWhatCannotBeInstalledAndLeavesTheOldExecutable) {
    const std::string old = read_file(agent_);
    struct Case {
        const char* name;
        fs::path executable;
        std::string package;
        std::string error_start;
    };
    // The first two packages fail on their leading bytes. The third begins like a valid ELF file,
    // so its failure can only come from the missing folder.
    const Case cases[] = {
        {"not an executable", agent_, "PK\x03\x04 an archive", std::string(kNotAnExecutable)},
        {"Windows installer", agent_, "MZ installer", std::string(kNotAnExecutable)},
        {"folder is gone", dir_ / "missing" / "marivane-agent", "\x7f" "ELF new", "cannot write beside "},
    };
    for (const auto& c : cases) {
        auto installer = replacer(c.executable);
        const auto result = installer.install({"0.2.0", "http://feed/agent", c.package});
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
        // agent_ is checked in the third case too, although that installer was pointed at another
        // path.
        EXPECT_EQ(read_file(agent_), old) << c.name;
        EXPECT_EQ(entries(), 1u) << c.name;
    }
    EXPECT_TRUE(restarts_.empty());
}

}  // namespace
}  // namespace marivane::shell
