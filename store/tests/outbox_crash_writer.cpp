// Writes records to the outbox in FOLDER without end, printing each acknowledged step on
// standard output right after the store answered:
//   a ID N LEN    record N (body "record-N" padded to LEN bytes) committed as ID
//   s ID N SIZE   screenshot N of SIZE bytes committed as ID (byte k is (N * 31 + k) & 255)
//   D ID          about to deliver record ID (it may be gone from here on)
//   d ID          record ID delivered (removed)
// The crash test kills it at a random moment and checks the file against these lines.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "store/outbox_store.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string folder = argv[1];
    std::mt19937 random(static_cast<unsigned>(std::stoul(argv[2])));
    marivane::OutboxConfig config;
    config.folder = [folder]() -> marivane::Result<std::string> { return folder; };
    config.log = [](const std::string&) {};
    marivane::OutboxStore store(config);
    std::vector<std::int64_t> waiting;
    for (std::int64_t n = 0;; ++n) {
        const int pick = static_cast<int>(random() % 16);
        std::string line;
        if (pick == 0) {
            const std::size_t size = 20000 + random() % 200000;
            std::vector<std::uint8_t> png(size);
            for (std::size_t k = 0; k < size; ++k) png[k] = static_cast<std::uint8_t>((n * 31 + k) & 255);
            const auto id = store.add_screenshot("1", "s", "shot-" + std::to_string(n), 1797000000000 + n, png);
            if (!id.ok()) return 3;
            line = "s " + std::to_string(id.value()) + " " + std::to_string(n) + " " + std::to_string(size) + "\n";
        } else if (pick < 4 && !waiting.empty()) {
            const std::size_t at = random() % waiting.size();
            const std::int64_t id = waiting[at];
            waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(at));
            std::printf("D %lld\n", static_cast<long long>(id));  // from here the record may be gone
            std::fflush(stdout);
            if (!store.delivered({id}).ok()) return 3;
            line = "d " + std::to_string(id) + "\n";
        } else {
            const std::string body = "record-" + std::to_string(n) + std::string(random() % 3000, '.');
            const auto id = store.add("1", "activity", "s", body, 1797000000000 + n);
            if (!id.ok()) return 3;
            waiting.push_back(id.value());
            line = "a " + std::to_string(id.value()) + " " + std::to_string(n) + " " + std::to_string(body.size()) + "\n";
        }
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}
