#pragma once
// A fresh folder per test and a store over it with a settable clock and a captured log.
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/outbox_store.h"

namespace marivane::test {

inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::random_device seed;
        path = std::filesystem::temp_directory_path() / ("marivane-store-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path file(const std::string& name) const { return path / name; }
};

constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
constexpr std::int64_t kStart = 1797000000000;  // a fixed clock: 2026-12-11

struct StoreUnderTest {
    std::string folder;
    std::int64_t now = kStart;
    std::vector<std::string> log;
    OutboxLimits limits;
    OutboxStore store;

    explicit StoreUnderTest(std::string folder_, OutboxLimits limits_ = {})
        : folder(std::move(folder_)), limits(limits_), store(config()) {}

    OutboxConfig config() {
        OutboxConfig c;
        c.folder = [this]() -> Result<std::string> { return folder; };
        c.now_ms = [this] { return now; };
        c.limits = limits;
        c.log = [this](const std::string& line) { log.push_back(line); };
        return c;
    }
};

}  // namespace marivane::test
