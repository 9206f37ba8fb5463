#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string_view>

#include "store/outbox_store.h"
#include "store/store_texts.h"
#include "store/tests/store_fixture.h"

namespace marivane {
namespace {

using test::kDay;
using test::kStart;
using test::StoreUnderTest;
using test::TempFolder;

template <class T>
T must(Result<T> result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    if (!result.ok()) throw std::runtime_error(result.error());
    return std::move(result.value());
}

// Reads one value from the file through a connection of its own, as a support person would.
std::string query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        out.clear();
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (!out.empty()) out += "|";
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out += text ? std::string(text, sqlite3_column_bytes(s, 0)) : "NULL";
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Texts shaped like SQL, quotes, NULs and non-ASCII reach the file and come back byte for byte.
const std::string kHostile[] = {
    "'); DROP TABLE records; --",
    "1' OR '1'='1",
    "\"quoted\" \\ back\\slash",
    std::string("nul\0inside", 10),
    "Käse 🧀 \xE2\x80\xAE" "reversed",
    "%s %n ?1 :name @x $y",
};

TEST(OutboxStore, RecordsComeBackVerbatimOldestFirstPerAccount) {
    TempFolder folder;
    StoreUnderTest t(test::utf8(folder.path));
    std::vector<std::int64_t> ids;
    for (const std::string& text : kHostile) {
        ids.push_back(must(t.store.add(text, "activity", text, text, kStart)));
        must(t.store.add("other", "usage", "s", "{}", kStart));
    }
    must(t.store.add("7", "clock_in", "local-1", R"({"a":1})", kStart + 1));
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
    for (std::size_t i = 0; i < std::size(kHostile); ++i) {
        const auto records = must(t.store.list(kHostile[i], 500));
        ASSERT_EQ(records.size(), 1u) << i;
        EXPECT_EQ(records[0].id, ids[i]);
        EXPECT_EQ(records[0].session, kHostile[i]);
        EXPECT_EQ(records[0].body, kHostile[i]);
        EXPECT_EQ(records[0].kind, "activity");
        EXPECT_EQ(records[0].created_at, kStart);
        EXPECT_FALSE(records[0].remote_session);
    }
    EXPECT_EQ(must(t.store.list("other", 500)).size(), std::size(kHostile));
    EXPECT_EQ(must(t.store.list("other", 2)).size(), 2u);
    EXPECT_EQ(must(t.store.summary("other")).waiting, static_cast<std::int64_t>(std::size(kHostile)));
    EXPECT_EQ(must(t.store.summary("7")).waiting, 1);
    EXPECT_EQ(must(t.store.summary("nobody")).waiting, 0);
    EXPECT_EQ(query(t.store.path(), "SELECT count(*) FROM records"), std::to_string(2 * std::size(kHostile) + 1));
}

TEST(OutboxStore, DeliveredRecordsGoAndIdsAreNeverReused) {
    TempFolder folder;
    StoreUnderTest t(test::utf8(folder.path));
    const auto a = must(t.store.add("1", "clock_in", "s", "a", kStart));
    const auto b = must(t.store.add("1", "activity", "s", "b", kStart));
    const auto c = must(t.store.add("1", "activity", "s", "c", kStart));
    must(t.store.delivered({a, c, 999999}));
    auto left = must(t.store.list("1", 500));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, b);
    // The newest id was removed; the next record still gets a larger one.
    EXPECT_GT(must(t.store.add("1", "usage", "s", "d", kStart)), c);
}

TEST(OutboxStore, SetAsideRecordsStayInTheFileWithTheirAnswerAndAreNeverListed) {
    TempFolder folder;
    StoreUnderTest t(test::utf8(folder.path));
    const auto kept = must(t.store.add("1", "activity", "s", "bad", kStart));
    const auto next = must(t.store.add("1", "activity", "s", "good", kStart));
    // 4096 bytes would split the last "é": the stored answer stops before it.
    const std::string answer = std::string(4095, 'x') + "é" + std::string(100, 'y');
    must(t.store.set_aside(kept, 422, answer));
    must(t.store.set_aside(kept, 422, answer));  // a second call finds nothing waiting: no second line
    must(t.store.delivered({kept}));              // delivery never removes a set-aside record
    const auto listed = must(t.store.list("1", 500));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, next);
    const auto summary = must(t.store.summary("1"));
    EXPECT_EQ(summary.waiting, 1);
    EXPECT_EQ(summary.set_aside, 1);
    const std::string id = std::to_string(kept);
    EXPECT_EQ(query(t.store.path(), "SELECT state || ' ' || status || ' ' || length(CAST(answer AS BLOB)) FROM records WHERE id = " + id),
              "set_aside 422 4095");
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0].rfind("[Outbox] Record " + id + " (activity) set aside after status 422", 0), 0u) << t.log[0];
}

TEST(OutboxStore, BoundSessionsGiveTheRemoteIdToTheirAccountOnly) {
    TempFolder folder;
    StoreUnderTest t(test::utf8(folder.path));
    must(t.store.add("1", "clock_in", "local-a", "{}", kStart));
    must(t.store.add("1", "activity", "local-a", "{}", kStart));
    must(t.store.add("2", "activity", "local-a", "{}", kStart));
    must(t.store.bind_session("1", "local-a", "old"));
    must(t.store.bind_session("1", "local-a", "'); DELETE FROM sessions; --"));
    for (const auto& r : must(t.store.list("1", 500))) {
        ASSERT_TRUE(r.remote_session);
        EXPECT_EQ(*r.remote_session, "'); DELETE FROM sessions; --");
    }
    EXPECT_FALSE(must(t.store.list("2", 500))[0].remote_session);
}

TEST(OutboxStore, ScreenshotsKeepTheirBytesOutOfTheListing) {
    TempFolder folder;
    StoreUnderTest t(test::utf8(folder.path));
    const std::vector<std::uint8_t> png = {137, 80, 78, 71, 0, 255, 0};
    const auto shot = must(t.store.add_screenshot("1", "s", R"({"f":1})", kStart, png));
    const auto other = must(t.store.add("1", "activity", "s", "{}", kStart));
    EXPECT_EQ(must(t.store.screenshot_bytes(shot)), png);
    const auto listed = must(t.store.list("1", 500));
    EXPECT_EQ(listed[0].kind, "screenshot");
    EXPECT_EQ(listed[0].body, R"({"f":1})");
    EXPECT_EQ(must(t.store.summary("1")).screenshot_bytes, 7);
    must(t.store.delivered({shot}));
    for (const std::int64_t id : {shot, other, std::int64_t{424242}}) {
        const auto bytes = t.store.screenshot_bytes(id);
        ASSERT_FALSE(bytes.ok()) << id;
        EXPECT_EQ(bytes.error(), store_texts::kNoWaitingScreenshot);
    }
}

TEST(OutboxStore, LocalStateKeepsTextsUntilDeleted) {
    TempFolder folder;
    StoreUnderTest t(test::utf8(folder.path));
    EXPECT_FALSE(must(t.store.state_get("profile")));
    must(t.store.state_set("profile", kHostile[0]));
    must(t.store.state_set("open_session", std::string("{}")));
    must(t.store.state_set("profile", kHostile[3]));
    EXPECT_EQ(*must(t.store.state_get("profile")), kHostile[3]);
    must(t.store.state_set("profile", std::nullopt));
    EXPECT_FALSE(must(t.store.state_get("profile")));
    EXPECT_EQ(*must(t.store.state_get("open_session")), "{}");
}

TEST(OutboxStore, RecordsOlderThanThirtyDaysGoAtOpenAndAtMostOnceAMinuteOnAdd) {
    TempFolder folder;
    {
        StoreUnderTest t(test::utf8(folder.path));
        must(t.store.add("1", "clock_in", "s", "old clock-in", kStart - 31 * kDay));
        must(t.store.add("1", "clock_out", "s", "kept clock-out", kStart - 29 * kDay));
        must(t.store.add("1", "activity", "s", "ages out later", kStart - 30 * kDay + 30000));
        must(t.store.add("2", "usage", "s", "other account, old", kStart - 40 * kDay));
        const auto aside = must(t.store.add("1", "activity", "s", "set aside, old", kStart - 35 * kDay));
        must(t.store.set_aside(aside, 400, "no"));
    }
    StoreUnderTest t(test::utf8(folder.path));
    EXPECT_EQ(must(t.store.summary("1")).waiting, 2);  // opening dropped the three old records
    EXPECT_EQ(must(t.store.summary("1")).set_aside, 0);
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0], "[Outbox] Dropped 3 records older than 30 days");
    t.now += 40000;  // "ages out later" is now past 30 days, but the last pass was under a minute ago
    must(t.store.add("1", "activity", "s", "new", t.now));
    EXPECT_EQ(must(t.store.summary("1")).waiting, 3);
    t.now += 20000;
    must(t.store.add("1", "activity", "s", "new", t.now));
    EXPECT_EQ(must(t.store.summary("1")).waiting, 3);
    EXPECT_EQ(t.log.back(), "[Outbox] Dropped 1 records older than 30 days");
}

TEST(OutboxStore, ScreenshotBytesAboveTheCapDropTheOldestScreenshotsOnly) {
    TempFolder folder;
    OutboxLimits limits;
    limits.max_screenshot_bytes = 1000;
    StoreUnderTest t(test::utf8(folder.path), limits);
    const std::vector<std::uint8_t> png(400, 7);
    const auto clock_in = must(t.store.add("1", "clock_in", "s", "{}", kStart - 29 * kDay));
    const auto s1 = must(t.store.add_screenshot("1", "s", "{}", kStart, png));
    const auto s2 = must(t.store.add_screenshot("2", "s", "{}", kStart, png));
    const auto s3 = must(t.store.add_screenshot("1", "s", "{}", kStart, png));  // 1200 bytes: s1 goes
    EXPECT_EQ(must(t.store.summary("1")).screenshot_bytes, 800);
    const auto s4 = must(t.store.add_screenshot("1", "s", "{}", kStart, std::vector<std::uint8_t>(700, 1)));  // s2, s3 go
    std::vector<std::int64_t> left;
    for (const auto& r : must(t.store.list("1", 500))) left.push_back(r.id);
    EXPECT_EQ(left, (std::vector<std::int64_t>{clock_in, s4}));
    EXPECT_TRUE(must(t.store.list("2", 500)).empty());
    EXPECT_FALSE(t.store.screenshot_bytes(s1).ok());
    EXPECT_FALSE(t.store.screenshot_bytes(s2).ok());
    EXPECT_FALSE(t.store.screenshot_bytes(s3).ok());
    EXPECT_EQ(t.log.back(), "[Outbox] Dropped the 2 oldest screenshots: over the screenshot size cap");
}

// Damaged files: each is set aside once with one log line, and a new file takes records at once.
TEST(OutboxStore, DamagedFilesAreSetAsideAndANewOneStarted) {
    const struct {
        const char* name;
        void (*damage)(const std::filesystem::path& file);
    } cases[] = {
        {"garbage bytes",
         [](const std::filesystem::path& file) {
             std::ofstream out(file, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 20000; ++i) out.put(static_cast<char>((i * 7919) % 251));
         }},
        {"truncated file",
         [](const std::filesystem::path& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
         }},
        {"overwritten header",
         [](const std::filesystem::path& file) {
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(0);
             out.write("not a database at all!", 22);
         }},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto file = folder.file(OutboxStore::kFileName);
        {
            StoreUnderTest t(test::utf8(folder.path));
            for (int i = 0; i < 60; ++i) must(t.store.add("1", "activity", "s", std::string(1000, 'x'), kStart));
            must(t.store.add_screenshot("1", "s", "{}", kStart, std::vector<std::uint8_t>(100000, 3)));
        }
        c.damage(file);
        StoreUnderTest t(test::utf8(folder.path));
        const auto id = t.store.add("1", "clock_out", "s", "{}", kStart);
        ASSERT_TRUE(id.ok()) << c.name << ": " << id.error();
        EXPECT_EQ(must(t.store.list("1", 500)).size(), 1u) << c.name;
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            const std::string name = test::utf8(entry.path().filename());
            if (name.rfind("outbox.sqlite3.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos) ++aside;
        }
        EXPECT_EQ(aside, 1) << c.name;
        ASSERT_EQ(t.log.size(), 1u) << c.name;
        EXPECT_EQ(t.log[0].rfind("[Outbox] The outbox file was damaged", 0), 0u) << t.log[0];
        EXPECT_EQ(query(t.store.path(), "PRAGMA integrity_check"), "ok") << c.name;
    }
}

// A folder that cannot hold the file answers the store's error, nothing else; once it can, the
// next call opens the file.
TEST(OutboxStore, AnUnusableFolderFailsEachCallUntilItBecomesUsable) {
    TempFolder folder;
    const auto blocked = folder.file("blocked");
    std::ofstream(blocked) << "a file where the folder should be";
    StoreUnderTest t(test::utf8(blocked));
    const auto added = t.store.add("1", "activity", "s", "{}", kStart);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().rfind(store_texts::kUnavailablePrefix, 0), 0u) << added.error();
    EXPECT_FALSE(t.store.summary("1").ok());
    std::filesystem::remove(blocked);
    std::filesystem::create_directory(blocked);
    EXPECT_TRUE(t.store.add("1", "activity", "s", "{}", kStart).ok());
    EXPECT_EQ(must(t.store.summary("1")).waiting, 1);
}

}  // namespace
}  // namespace marivane
