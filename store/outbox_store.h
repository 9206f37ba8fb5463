#pragma once
// The durable outbox: every record the page will send, committed to an SQLite file before its
// first send, listed oldest first per account, removed once delivered. Also the few texts an
// offline start needs (local state). One object per process, used from one thread.
//
// The file is opened lazily at the first call and again on a later call after a failure (a
// read-only or missing folder may become usable). A damaged file is renamed aside once, with one
// log line, and a new one is started. Every value reaches SQL through a bound parameter.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

struct sqlite3;

namespace marivane {

struct OutboxLimits {
    std::int64_t max_age_ms = 30LL * 24 * 60 * 60 * 1000;        // records older than this are dropped
    std::uint64_t max_screenshot_bytes = 512ULL * 1024 * 1024;  // above this, oldest screenshots go first
    std::int64_t prune_interval_ms = 60 * 1000;                 // the age bound runs at most this often on add
};

struct OutboxConfig {
    // The folder to keep the file in, made when missing; asked again at each (re)open.
    std::function<Result<std::string>()> folder;
    // Milliseconds since the epoch; the system clock by default.
    std::function<std::int64_t()> now_ms;
    OutboxLimits limits;
    // PRAGMA synchronous: "FULL" (a committed record survives a power cut) or, for comparison
    // in the benchmark only, "NORMAL".
    std::string synchronous = "FULL";
    // Where the "[Outbox] ..." lines go; standard error by default.
    std::function<void(const std::string&)> log;
};

struct OutboxRecord {
    std::int64_t id = 0;
    std::string kind;  // clock_in, clock_out, activity, usage, screenshot
    std::string session;
    std::optional<std::string> remote_session;
    std::string body;
    std::int64_t created_at = 0;
};

struct OutboxSummary {
    std::int64_t waiting = 0;           // this account's waiting records
    std::int64_t set_aside = 0;         // in the whole file
    std::int64_t screenshot_bytes = 0;  // in the whole file
};

class OutboxStore {
public:
    explicit OutboxStore(OutboxConfig config);
    ~OutboxStore();
    OutboxStore(const OutboxStore&) = delete;
    OutboxStore& operator=(const OutboxStore&) = delete;

    static constexpr const char* kFileName = "outbox.sqlite3";

    Result<std::int64_t> add(const std::string& account, const std::string& kind, const std::string& session,
                             const std::string& body, std::int64_t created_at);
    Result<std::int64_t> add_screenshot(const std::string& account, const std::string& session,
                                        const std::string& body, std::int64_t created_at,
                                        const std::vector<std::uint8_t>& png);
    Result<std::vector<OutboxRecord>> list(const std::string& account, int limit);
    Result<std::vector<std::uint8_t>> screenshot_bytes(std::int64_t id);
    Result<Unit> delivered(const std::vector<std::int64_t>& ids);
    Result<Unit> set_aside(std::int64_t id, std::int64_t status, const std::string& answer);
    Result<Unit> bind_session(const std::string& account, const std::string& session, const std::string& remote);
    Result<OutboxSummary> summary(const std::string& account);
    Result<std::optional<std::string>> state_get(const std::string& key);
    Result<Unit> state_set(const std::string& key, const std::optional<std::string>& value);

    // The file's path once opened (tests and the benchmark).
    const std::string& path() const { return path_; }
    // Closes the file; the next call opens it again.
    void close();

    static constexpr std::size_t kAnswerLimit = 4096;

private:
    class Db;
    Result<Db*> open();
    Error fail(int code, const char* what);
    void prune(std::int64_t now, bool age);
    void log(const std::string& line);

    OutboxConfig config_;
    std::unique_ptr<Db> db_;
    std::string path_;
    std::int64_t last_prune_ = 0;
};

}  // namespace marivane
