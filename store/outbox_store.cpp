#include "store/outbox_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "store/data_folder.h"
#include "store/store_texts.h"

namespace marivane {
namespace {

// A failed SQLite call inside a command; the command's wrapper turns it into the error reply.
struct SqlFailure {
    int code;
};

bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS records(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account TEXT NOT NULL,
  kind TEXT NOT NULL,
  session TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'waiting',
  status INTEGER,
  answer TEXT,
  png_size INTEGER NOT NULL DEFAULT 0,
  png BLOB
);
CREATE INDEX IF NOT EXISTS records_by_account ON records(account, state, id);
CREATE INDEX IF NOT EXISTS records_by_age ON records(created_at);
CREATE TABLE IF NOT EXISTS sessions(
  account TEXT NOT NULL,
  session TEXT NOT NULL,
  remote_session TEXT NOT NULL,
  bound_at INTEGER NOT NULL,
  PRIMARY KEY(account, session)
);
CREATE TABLE IF NOT EXISTS local_state(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

std::string utc_stamp(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The answer text cut to `limit` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

// One open connection and its prepared statements.
class OutboxStore::Db {
public:
    explicit Db(sqlite3* handle) : handle_(handle) {}
    ~Db() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close_v2(handle_);
    }

    void check(int code) const {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) throw SqlFailure{sqlite3_extended_errcode(handle_)};
    }

    void exec(const char* sql) { check(sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr)); }

    // A reset statement for `sql` (a string literal: its address is the cache key).
    sqlite3_stmt* statement(const char* sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) {
            sqlite3_reset(found->second);
            sqlite3_clear_bindings(found->second);
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v3(handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
        statements_.emplace(sql, statement);
        return statement;
    }

    // Steps once: true while rows come.
    bool step(sqlite3_stmt* statement) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_ROW) return true;
        sqlite3_reset(statement);
        if (code != SQLITE_DONE) throw SqlFailure{sqlite3_extended_errcode(handle_)};
        return false;
    }

    void bind(sqlite3_stmt* s, int at, const std::string& text) {
        check(sqlite3_bind_text64(s, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bind(sqlite3_stmt* s, int at, std::int64_t value) { check(sqlite3_bind_int64(s, at, value)); }
    void bind_blob(sqlite3_stmt* s, int at, const std::vector<std::uint8_t>& bytes) {
        check(sqlite3_bind_blob64(s, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }

    static std::string text(sqlite3_stmt* s, int column) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string();
    }

    std::int64_t changes() const { return sqlite3_changes64(handle_); }

    // Runs `body` in one write transaction, rolled back if it throws.
    template <class Body>
    auto write(Body body) {
        exec("BEGIN IMMEDIATE");
        try {
            auto out = body();
            exec("COMMIT");
            return out;
        } catch (...) {
            sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    sqlite3* handle() const { return handle_; }

private:
    sqlite3* handle_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

OutboxStore::OutboxStore(OutboxConfig config) : config_(std::move(config)) {
    if (!config_.folder) config_.folder = make_data_folder;
    if (!config_.now_ms) {
        config_.now_ms = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    if (!config_.log) config_.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

OutboxStore::~OutboxStore() = default;

void OutboxStore::close() { db_.reset(); }

void OutboxStore::log(const std::string& line) { config_.log(std::string(store_texts::kLogTag) + line); }

Error OutboxStore::fail(int code, const char* what) {
    db_.reset();  // the next call opens the file again
    const int primary = code & 0xff;
    std::string cause;
    if (primary == SQLITE_FULL) {
        cause = store_texts::kDiskFull;
    } else if (primary == SQLITE_READONLY || primary == SQLITE_PERM) {
        cause = store_texts::kReadOnly;
    } else if (primary == SQLITE_CANTOPEN) {
        cause = store_texts::kCannotOpen;
    } else if (is_damage(code)) {
        cause = store_texts::kSetAsideNow;
    } else {
        cause = std::string(what) + ": " + sqlite3_errstr(code);
    }
    return Error{std::string(store_texts::kUnavailablePrefix) + cause};
}

Result<OutboxStore::Db*> OutboxStore::open() {
    if (db_) return db_.get();
    auto folder = config_.folder();
    if (!folder.ok()) return Error{folder.error()};
#ifdef _WIN32
    const std::string path = folder.value() + "\\" + kFileName;
#else
    const std::string path = folder.value() + "/" + kFileName;
#endif
    path_ = path;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto created = create_user_only_file(path);
        if (!created.ok()) return Error{created.error()};
        sqlite3* handle = nullptr;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
        int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
        auto db = std::make_unique<Db>(handle);
        if (code != SQLITE_OK) {
            const int extended = handle ? sqlite3_extended_errcode(handle) : code;
            db.reset();
            if (!is_damage(extended)) return fail(extended, "open");
            code = extended;
        } else {
            try {
                sqlite3_busy_timeout(handle, 2000);
                sqlite3_stmt* check = db->statement("PRAGMA quick_check");
                const bool fine = db->step(check) && Db::text(check, 0) == "ok";
                sqlite3_reset(check);
                if (!fine) throw SqlFailure{SQLITE_CORRUPT};
                sqlite3_stmt* mode = db->statement("PRAGMA journal_mode=WAL");
                if (!db->step(mode) || Db::text(mode, 0) != "wal") throw SqlFailure{SQLITE_CANTOPEN};
                sqlite3_reset(mode);
                db->exec(config_.synchronous == "NORMAL" ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
                db->write([&] {
                    db->exec(kSchema);
                    return 0;
                });
                db_ = std::move(db);
                prune(config_.now_ms(), true);
                return db_.get();
            } catch (const SqlFailure& failure) {
                db.reset();
                if (!is_damage(failure.code)) return fail(failure.code, "open");
                code = failure.code;
            }
        }
        if (attempt > 0) return fail(code, "open");
        // Damaged: the file (and its write-ahead log, which belongs to it) is kept aside for
        // inspection and a new one is started; the shared-memory index is rebuilt from scratch.
        std::string aside = path + ".corrupt-" + utc_stamp(config_.now_ms());
        std::error_code ignored;
        for (int n = 2; std::filesystem::exists(fs_path(aside), ignored); ++n) {
            aside = path + ".corrupt-" + utc_stamp(config_.now_ms()) + "-" + std::to_string(n);
        }
        std::error_code moved;
        std::filesystem::rename(fs_path(path), fs_path(aside), moved);
        if (moved) return fail(SQLITE_CANTOPEN, "open");
        if (std::filesystem::exists(fs_path(path + "-wal"), ignored)) {
            std::filesystem::rename(fs_path(path + "-wal"), fs_path(aside + "-wal"), ignored);
        }
        std::filesystem::remove(fs_path(path + "-shm"), ignored);
        log("The outbox file was damaged (" + std::string(sqlite3_errstr(code & 0xff)) + "); set aside as " + aside +
            ", a new one started");
    }
    return fail(SQLITE_CANTOPEN, "open");
}

void OutboxStore::prune(std::int64_t now, bool age) {
    Db& db = *db_;
    try {
        if (age) {
            last_prune_ = now;
            const std::int64_t cutoff = now - config_.limits.max_age_ms;
            const std::int64_t dropped = db.write([&] {
                sqlite3_stmt* s = db.statement("DELETE FROM records WHERE created_at < ?1");
                db.bind(s, 1, cutoff);
                db.step(s);
                const std::int64_t count = db.changes();
                sqlite3_stmt* b = db.statement("DELETE FROM sessions WHERE bound_at < ?1");
                db.bind(b, 1, cutoff);
                db.step(b);
                return count;
            });
            if (dropped > 0) log("Dropped " + std::to_string(dropped) + " records older than 30 days");
        }
        const std::int64_t dropped = db.write([&] {
            sqlite3_stmt* total = db.statement("SELECT COALESCE(SUM(png_size), 0) FROM records WHERE kind = 'screenshot'");
            db.step(total);
            std::int64_t bytes = sqlite3_column_int64(total, 0);
            sqlite3_reset(total);
            const auto cap = static_cast<std::int64_t>(config_.limits.max_screenshot_bytes);
            if (bytes <= cap) return std::int64_t{0};
            sqlite3_stmt* oldest = db.statement("SELECT id, png_size FROM records WHERE kind = 'screenshot' ORDER BY id");
            std::int64_t last = 0;
            while (bytes > cap && db.step(oldest)) {
                last = sqlite3_column_int64(oldest, 0);
                bytes -= sqlite3_column_int64(oldest, 1);
            }
            sqlite3_reset(oldest);
            sqlite3_stmt* drop = db.statement("DELETE FROM records WHERE kind = 'screenshot' AND id <= ?1");
            db.bind(drop, 1, last);
            db.step(drop);
            return db.changes();
        });
        if (dropped > 0) log("Dropped the " + std::to_string(dropped) + " oldest screenshots: over the screenshot size cap");
    } catch (const SqlFailure& failure) {
        // The bound is tried again at the next add; the record that was just committed stays.
        log(std::string("Could not apply the bounds: ") + sqlite3_errstr(failure.code & 0xff));
    }
}

// Runs `body` against the open file. A damaged file found on the way is set aside and the call
// answers an error once (the page keeps that record in memory and tries again).
#define OUTBOX_RUN(what, ...)                         \
    auto opened = open();                             \
    if (!opened.ok()) return Error{opened.error()};   \
    Db& db = *opened.value();                         \
    try {                                             \
        __VA_ARGS__                                   \
    } catch (const SqlFailure& failure) {             \
        if (is_damage(failure.code)) {                \
            db_.reset();                              \
            log(std::string("The outbox file reported damage during ") + what + "; checking it at the next call"); \
        }                                             \
        return fail(failure.code, what);              \
    }

Result<std::int64_t> OutboxStore::add(const std::string& account, const std::string& kind, const std::string& session,
                                      const std::string& body, std::int64_t created_at) {
    OUTBOX_RUN("add", {
        const std::int64_t id = db.write([&] {
            sqlite3_stmt* s = db.statement(
                "INSERT INTO records(account, kind, session, body, created_at) VALUES(?1, ?2, ?3, ?4, ?5)");
            db.bind(s, 1, account);
            db.bind(s, 2, kind);
            db.bind(s, 3, session);
            db.bind(s, 4, body);
            db.bind(s, 5, created_at);
            db.step(s);
            return sqlite3_last_insert_rowid(db.handle());
        });
        const std::int64_t now = config_.now_ms();
        if (now - last_prune_ >= config_.limits.prune_interval_ms) prune(now, true);
        return id;
    })
}

Result<std::int64_t> OutboxStore::add_screenshot(const std::string& account, const std::string& session,
                                                 const std::string& body, std::int64_t created_at,
                                                 const std::vector<std::uint8_t>& png) {
    OUTBOX_RUN("add_screenshot", {
        const std::int64_t id = db.write([&] {
            sqlite3_stmt* s = db.statement(
                "INSERT INTO records(account, kind, session, body, created_at, png_size, png) "
                "VALUES(?1, 'screenshot', ?2, ?3, ?4, ?5, ?6)");
            db.bind(s, 1, account);
            db.bind(s, 2, session);
            db.bind(s, 3, body);
            db.bind(s, 4, created_at);
            db.bind(s, 5, static_cast<std::int64_t>(png.size()));
            db.bind_blob(s, 6, png);
            db.step(s);
            return sqlite3_last_insert_rowid(db.handle());
        });
        const std::int64_t now = config_.now_ms();
        prune(now, now - last_prune_ >= config_.limits.prune_interval_ms);
        return id;
    })
}

Result<std::vector<OutboxRecord>> OutboxStore::list(const std::string& account, int limit) {
    OUTBOX_RUN("list", {
        std::vector<OutboxRecord> out;
        sqlite3_stmt* s = db.statement(
            "SELECT r.id, r.kind, r.session, b.remote_session, r.body, r.created_at FROM records r "
            "LEFT JOIN sessions b ON b.account = r.account AND b.session = r.session "
            "WHERE r.account = ?1 AND r.state = 'waiting' ORDER BY r.id LIMIT ?2");
        db.bind(s, 1, account);
        db.bind(s, 2, std::int64_t{limit});
        while (db.step(s)) {
            OutboxRecord r;
            r.id = sqlite3_column_int64(s, 0);
            r.kind = Db::text(s, 1);
            r.session = Db::text(s, 2);
            if (sqlite3_column_type(s, 3) != SQLITE_NULL) r.remote_session = Db::text(s, 3);
            r.body = Db::text(s, 4);
            r.created_at = sqlite3_column_int64(s, 5);
            out.push_back(std::move(r));
        }
        return out;
    })
}

Result<std::vector<std::uint8_t>> OutboxStore::screenshot_bytes(std::int64_t id) {
    OUTBOX_RUN("screenshot_bytes", {
        sqlite3_stmt* s =
            db.statement("SELECT png FROM records WHERE id = ?1 AND kind = 'screenshot' AND state = 'waiting'");
        db.bind(s, 1, id);
        if (!db.step(s)) return Error{std::string(store_texts::kNoWaitingScreenshot)};
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
        std::vector<std::uint8_t> png(data, data + sqlite3_column_bytes(s, 0));
        sqlite3_reset(s);
        return png;
    })
}

Result<Unit> OutboxStore::delivered(const std::vector<std::int64_t>& ids) {
    OUTBOX_RUN("delivered", {
        db.write([&] {
            sqlite3_stmt* s = db.statement("DELETE FROM records WHERE id = ?1 AND state = 'waiting'");
            for (const std::int64_t id : ids) {
                sqlite3_reset(s);
                db.bind(s, 1, id);
                db.step(s);
            }
            return 0;
        });
        return Unit{};
    })
}

Result<Unit> OutboxStore::set_aside(std::int64_t id, std::int64_t status, const std::string& answer) {
    OUTBOX_RUN("set_aside", {
        const std::string kind = db.write([&] {
            sqlite3_stmt* s = db.statement(
                "UPDATE records SET state = 'set_aside', status = ?2, answer = ?3 WHERE id = ?1 AND state = 'waiting' "
                "RETURNING kind");
            db.bind(s, 1, id);
            db.bind(s, 2, status);
            db.bind(s, 3, cut_utf8(answer, kAnswerLimit));
            std::string found;
            if (db.step(s)) {
                found = Db::text(s, 0);
                while (db.step(s)) {
                }
            }
            return found;
        });
        if (!kind.empty()) {
            log("Record " + std::to_string(id) + " (" + kind + ") set aside after status " + std::to_string(status) +
                "; kept in the file, not sent again");
        }
        return Unit{};
    })
}

Result<Unit> OutboxStore::bind_session(const std::string& account, const std::string& session,
                                       const std::string& remote) {
    OUTBOX_RUN("bind_session", {
        db.write([&] {
            sqlite3_stmt* s = db.statement(
                "INSERT INTO sessions(account, session, remote_session, bound_at) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(account, session) DO UPDATE SET remote_session = excluded.remote_session, "
                "bound_at = excluded.bound_at");
            db.bind(s, 1, account);
            db.bind(s, 2, session);
            db.bind(s, 3, remote);
            db.bind(s, 4, config_.now_ms());
            db.step(s);
            return 0;
        });
        return Unit{};
    })
}

Result<OutboxSummary> OutboxStore::summary(const std::string& account) {
    OUTBOX_RUN("summary", {
        sqlite3_stmt* s = db.statement(
            "SELECT (SELECT COUNT(*) FROM records WHERE account = ?1 AND state = 'waiting'), "
            "(SELECT COUNT(*) FROM records WHERE state = 'set_aside'), "
            "(SELECT COALESCE(SUM(png_size), 0) FROM records WHERE kind = 'screenshot')");
        db.bind(s, 1, account);
        db.step(s);
        OutboxSummary out{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)};
        sqlite3_reset(s);
        return out;
    })
}

Result<std::optional<std::string>> OutboxStore::state_get(const std::string& key) {
    OUTBOX_RUN("local_state_get", {
        sqlite3_stmt* s = db.statement("SELECT value FROM local_state WHERE key = ?1");
        db.bind(s, 1, key);
        if (!db.step(s)) return std::optional<std::string>();
        std::optional<std::string> value = Db::text(s, 0);
        sqlite3_reset(s);
        return value;
    })
}

Result<Unit> OutboxStore::state_set(const std::string& key, const std::optional<std::string>& value) {
    OUTBOX_RUN("local_state_set", {
        db.write([&] {
            if (value) {
                sqlite3_stmt* s = db.statement(
                    "INSERT INTO local_state(key, value) VALUES(?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
                db.bind(s, 1, key);
                db.bind(s, 2, *value);
                db.step(s);
            } else {
                sqlite3_stmt* s = db.statement("DELETE FROM local_state WHERE key = ?1");
                db.bind(s, 1, key);
                db.step(s);
            }
            return 0;
        });
        return Unit{};
    })
}

}  // namespace marivane
