// Runs as root of a user and mount namespace of its own (ctest starts it with `unshare -rm`), so
// it can mount a small tmpfs: a real full disk and a real read-only folder (root ignores modes).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <fstream>

#include "store/data_folder.h"
#include "store/outbox_store.h"
#include "store/store_texts.h"
#include "store/tests/store_fixture.h"

namespace marivane {
namespace {

using test::kStart;

// A size-limited memory file system mounted over a temporary folder. The destructor body unmounts
// it before the folder member is destroyed, so the folder is cleaned up as an ordinary directory.
struct Tmpfs {
    test::TempFolder folder;
    bool mounted = false;
    explicit Tmpfs(const char* size) {
        mounted = mount("tmpfs", folder.path.c_str(), "tmpfs", 0, (std::string("size=") + size + ",mode=0700").c_str()) == 0;
    }
    ~Tmpfs() {
        if (mounted) umount2(folder.path.c_str(), MNT_DETACH);
    }
    bool remount(bool read_only) {
        // A remount without MS_RDONLY makes the mount writable again. Going read-only fails while
        // a file on it is open for writing.
        return mount(nullptr, folder.path.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0), nullptr) == 0;
    }
};

// A macro, because GTEST_SKIP returns from the function it stands in and so must expand inside the
// test body.
#define NEED_MOUNT(fs) \
    if (!(fs).mounted) GTEST_SKIP() << "no mount namespace: run as `unshare -rm " << "store_filesystem_tests`"

// Strips the common prefix so that a test can compare the cause alone: "Local store unavailable:
// the disk is full" gives "the disk is full". Text without the prefix is marked, so the comparison
// fails and shows it whole.
std::string cause(const std::string& error) {
    return error.rfind(store_texts::kUnavailablePrefix, 0) == 0 ? error.substr(store_texts::kUnavailablePrefix.size())
                                                                 : "<no prefix> " + error;
}

TEST(OutboxFilesystem, AFullDiskFailsTheCommitAndKeepsEveryEarlierOne) {
    Tmpfs fs("1m");
    NEED_MOUNT(fs);
    // Takes 200 KiB of the 1 MiB up front; removing it later frees space without touching the
    // store's own files.
    const auto ballast = fs.folder.file("ballast");
    std::ofstream(ballast, std::ios::binary) << std::string(200 * 1024, 'b');
    test::StoreUnderTest t(test::utf8(fs.folder.path));
    std::int64_t committed = 0;
    std::string error;
    // A thousand bodies of 4,000 bytes are about 4 MB, well over the mount's size, so an error is
    // due before the count runs out.
    for (int i = 0; i < 1000 && error.empty(); ++i) {
        const auto id = t.store.add("1", "activity", "s", std::string(4000, 'x'), kStart);
        id.ok() ? void(++committed) : void(error = id.error());
    }
    ASSERT_FALSE(error.empty()) << "the disk never filled";
    EXPECT_EQ(cause(error), store_texts::kDiskFull);
    EXPECT_GT(committed, 10);
    // A screenshot that does not fit: an error, nothing half-written.
    const auto shot = t.store.add_screenshot("1", "s", "{}", kStart, std::vector<std::uint8_t>(300000, 1));
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(cause(shot.error()), store_texts::kDiskFull);
    // Room again: the same store takes records, and nothing committed was lost.
    std::filesystem::remove(ballast);
    ASSERT_TRUE(t.store.add("1", "clock_out", "s", "{}", kStart).ok());
    const auto summary = t.store.summary("1");
    ASSERT_TRUE(summary.ok()) << summary.error();
    // The one extra is the clock_out; the failed activity and screenshot must not be counted.
    EXPECT_EQ(summary.value().waiting, committed + 1);
    EXPECT_EQ(summary.value().screenshot_bytes, 0);
}

TEST(OutboxFilesystem, AReadOnlyFolderFailsEachCallUntilItIsWritableAgain) {
    Tmpfs fs("4m");
    NEED_MOUNT(fs);
    const std::string existing = test::utf8(fs.folder.file("existing"));
    const std::string empty = test::utf8(fs.folder.file("empty"));
    std::filesystem::create_directory(existing);
    std::filesystem::create_directory(empty);
    {
        // The block ends this store before the remount, which needs its files closed.
        test::StoreUnderTest t(existing);
        ASSERT_TRUE(t.store.add("1", "clock_in", "s", "{}", kStart).ok());
    }
    ASSERT_TRUE(fs.remount(true));
    test::StoreUnderTest with_file(existing);
    test::StoreUnderTest without_file(empty);
    // One folder already holds an outbox and the other does not, so opening an existing file and
    // creating a new one both meet the read-only mount.
    for (auto* t : {&with_file, &without_file}) {
        const auto added = t->store.add("1", "activity", "s", "{}", kStart);
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error().rfind(store_texts::kUnavailablePrefix, 0), 0u) << added.error();
        EXPECT_FALSE(t->store.summary("1").ok());
        EXPECT_TRUE(t->log.empty());  // a read-only file is not a damaged one: never set aside
    }
    ASSERT_TRUE(fs.remount(false));
    ASSERT_TRUE(with_file.store.add("1", "activity", "s", "{}", kStart).ok());
    // The record from before the remount plus this one; the add refused in between left nothing
    // behind.
    EXPECT_EQ(with_file.store.summary("1").value().waiting, 2);
    ASSERT_TRUE(without_file.store.add("1", "activity", "s", "{}", kStart).ok());
}

// Changes environment variables for one test and puts them back at the end of the scope, even when
// an assertion returns early.
struct Environment {
    std::map<std::string, std::optional<std::string>> saved;
    void set(const char* name, const char* value) {
        // Only the first change of a name saves its value, because XDG_STATE_HOME is set several
        // times and the later values are the test's own. An empty optional records that it was
        // unset.
        if (!saved.count(name)) {
            const char* old = std::getenv(name);
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
};

unsigned mode_of(const std::filesystem::path& path) {
    // Zeroed, so a path that stat cannot read gives mode 0 and fails the comparison.
    struct stat info{};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(OutboxFilesystem, TheDataFolderFollowsTheXdgRulesAndIsUserOnly) {
    test::TempFolder root;
    const std::string home = test::utf8(root.path / "home");
    const std::string state = test::utf8(root.path / "state");
    std::filesystem::create_directory(home);
    const struct {
        std::optional<std::string> xdg;  // none: unset
        std::string folder;
    } cases[] = {
        {state, state + "/marivane"},
        {state + "//", state + "/marivane"},
        {std::nullopt, home + "/.local/state/marivane"},
        {"", home + "/.local/state/marivane"},
        {"relative/state", home + "/.local/state/marivane"},
    };
    Environment env;
    const mode_t old_mask = umask(0);  // the modes come from the creating calls, not from the mask
    env.set("HOME", home.c_str());
    for (const auto& c : cases) {
        env.set("XDG_STATE_HOME", c.xdg ? c.xdg->c_str() : nullptr);
        const auto folder = make_data_folder();
        ASSERT_TRUE(folder.ok()) << folder.error();
        EXPECT_EQ(folder.value(), c.folder) << c.xdg.value_or("(unset)");
    }
    env.set("XDG_STATE_HOME", nullptr);
    // Only home existed beforehand, so these three levels were made by make_data_folder.
    for (const auto* made : {"/.local", "/.local/state", "/.local/state/marivane"}) {
        EXPECT_EQ(mode_of(home + made), 0700u) << made;
    }
    EXPECT_EQ(mode_of(state + "/marivane"), 0700u);
    // The file and its write-ahead companions, while the store has them open.
    OutboxStore store{OutboxConfig{}};
    // The default config names no folder, so the path check below shows that the store arrives at
    // the same one as make_data_folder.
    ASSERT_TRUE(store.add("1", "activity", "s", "{}", kStart).ok());
    const std::string file = home + "/.local/state/marivane/outbox.sqlite3";
    EXPECT_EQ(store.path(), file);
    // SQLite normally removes the -wal and -shm files when the last connection closes, so the
    // store must still be open here.
    for (const std::string& name : {file, file + "-wal", file + "-shm"}) EXPECT_EQ(mode_of(name), 0600u) << name;
    umask(old_mask);
}

TEST(OutboxFilesystem, ALinkPlantedInPlaceOfTheFileIsNotFollowed) {
    test::TempFolder folder;
    const auto target = folder.file("elsewhere");
    std::ofstream(target) << "not the outbox";
    std::filesystem::create_symlink(target, folder.file(OutboxStore::kFileName));
    test::StoreUnderTest t(test::utf8(folder.path));
    // The call must fail, and reading the target afterwards shows that nothing was written through
    // the link.
    EXPECT_FALSE(t.store.add("1", "activity", "s", "{}", kStart).ok());
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the outbox");
}

}  // namespace
}  // namespace marivane
