/*
 * Kills a separate writer process again and again on one outbox file and, after each kill,
 * compares the steps it had printed as acknowledged with what a fresh store finds there. The
 * writer's output goes through Acknowledged::take, which turns whole lines into expected records,
 * screenshots and deliveries. These pile up across rounds, so later rounds check older commits
 * too. The child must be dead before the store opens the file, and the store closed before
 * integrity reads it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "store/outbox_store.h"
#include "store/tests/child_process.h"
#include "store/tests/store_fixture.h"

namespace marivane {
namespace {

// What the test may count on. An id whose delivery has begun but is not confirmed is in neither
// records nor delivered, so both outcomes pass.
struct Acknowledged {
    std::map<std::int64_t, std::pair<std::int64_t, std::size_t>> records;      // id -> (n, body length)
    std::map<std::int64_t, std::pair<std::int64_t, std::size_t>> screenshots;  // id -> (n, size)
    std::set<std::int64_t> delivered;
    std::size_t lines = 0;

    // Takes the complete lines of `text`; a line cut by the kill was never acknowledged.
    void take(std::string& pending, const std::string& text) {
        // Output arrives in arbitrary chunks, so an unfinished tail waits here for the next call:
        // "a 7 3" and then " 90" with a newline give record 7 with n 3 and length 90.
        pending += text;
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            char what = 0;
            std::int64_t id = 0, n = 0;
            std::size_t size = 0;
            line >> what >> id;
            if (what == 'a' && line >> n >> size) records[id] = {n, size};
            if (what == 's' && line >> n >> size) screenshots[id] = {n, size};
            if (what == 'D') records.erase(id);  // a delivery cut short may or may not have removed it
            if (what == 'd') delivered.insert(id);
            ++lines;
        }
    }
};

// Returns SQLite's first answer row, "ok" for an intact file. Opening without the create flag
// makes a missing file fail instead of passing as a new empty database.
std::string integrity(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out = "<no answer>";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
        // Copied here, because the text belongs to the statement and is freed by sqlite3_finalize.
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// A writer killed without warning at random moments, again and again on the same file: every
// step it had acknowledged is in the file afterwards, and the file is intact.
TEST(OutboxCrash, EveryAcknowledgedCommitSurvivesAKillAtARandomMoment) {
    test::TempFolder folder;
#ifdef _WIN32
    const std::string writer = test::own_folder() + "\\outbox_crash_writer.exe";
    const int rounds = 5;
#else
    const std::string writer = test::own_folder() + "/outbox_crash_writer";
    const int rounds = 12;
#endif
    std::mt19937 random(std::random_device{}());
    Acknowledged ack;
    for (int round = 0; round < rounds; ++round) {
        std::string pending;
        {
            test::ChildProcess child(writer, {test::utf8(folder.path), std::to_string(random())});
            ASSERT_TRUE(child.started());
            // Wait for its first acknowledgement, then let it write for a random while.
            for (int waited = 0; ack.lines == 0 && waited < 100; ++waited) ack.take(pending, child.read_for(100));
            // From 20 to 419 ms, so the kill can land in different steps of the writer's work.
            ack.take(pending, child.read_for(20 + static_cast<int>(random() % 400)));
            ack.take(pending, child.kill_and_drain());
        }
        ASSERT_GT(ack.lines, 0u) << "the writer acknowledged nothing";
        test::StoreUnderTest t(test::utf8(folder.path));
        std::map<std::int64_t, OutboxRecord> found;
        // The limit is far above what a run can write, so a record absent from the list is really
        // missing from the file.
        auto listed = t.store.list("1", 1 << 30);
        ASSERT_TRUE(listed.ok()) << listed.error();
        for (auto& r : listed.value()) found[r.id] = r;
        for (const auto& [id, record] : ack.records) {
            auto it = found.find(id);
            ASSERT_NE(it, found.end()) << "round " << round << ": acknowledged record " << id << " is missing; "
                                       << found.size() << " listed, newest " << (found.empty() ? 0 : found.rbegin()->first)
                                       << ", set aside/damage log: " << (t.log.empty() ? "" : t.log.front());
            EXPECT_EQ(it->second.body.rfind("record-" + std::to_string(record.first), 0), 0u);
            EXPECT_EQ(it->second.body.size(), record.second);
        }
        for (const auto& [id, shot] : ack.screenshots) {
            auto png = t.store.screenshot_bytes(id);
            ASSERT_TRUE(png.ok()) << "round " << round << ": acknowledged screenshot " << id << " is missing";
            ASSERT_EQ(png.value().size(), shot.second);
            // Samples the image instead of comparing each byte; for shot 2 and k 997 the expected
            // value is (62 + 997) & 255 = 35.
            for (std::size_t k = 0; k < shot.second; k += 997) {
                ASSERT_EQ(png.value()[k], static_cast<std::uint8_t>((shot.first * 31 + k) & 255));
            }
        }
        for (const std::int64_t id : ack.delivered) {
            EXPECT_EQ(found.count(id), 0u) << "round " << round << ": delivered record " << id << " came back";
        }
        EXPECT_TRUE(t.log.empty()) << t.log.front();  // never set aside as damaged
        t.store.close();
        EXPECT_EQ(integrity(test::utf8(folder.file(OutboxStore::kFileName))), "ok") << "round " << round;
    }
    RecordProperty("acknowledged_steps", static_cast<int>(ack.lines));
    std::printf("%zu acknowledged steps over %d kills\n", ack.lines, rounds);
}

}  // namespace
}  // namespace marivane
