// marivane-invoke: runs one native command in-process, as the page would call it.
//   marivane-invoke [--after-ms N] COMMAND [JSON-ARGS]
// Prints the success value and exits 0, prints the error text and exits 1, or prints the
// not-found text and exits 2. The input tracker starts first, as in the agent, and
// --after-ms lets it run that long before the command (to count input made meanwhile).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_bridge.h"
#include "sensing/input_tracker.h"
#include "utf8_arguments.h"

namespace {

int usage() {
    std::cerr << "usage: marivane-invoke [--after-ms N] COMMAND [JSON-ARGS]\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> argv_utf8 = marivane::utf8_arguments(argc, argv);
    argc = static_cast<int>(argv_utf8.size());
    int i = 1;
    long after_ms = 0;
    if (i + 1 < argc && argv_utf8[i] == "--after-ms") {
        char* end = nullptr;
        after_ms = std::strtol(argv_utf8[i + 1].c_str(), &end, 10);
        if (*end != '\0' || after_ms < 0) return usage();
        i += 2;
    }
    if (i >= argc || argc - i > 2) return usage();
    const std::string name = argv_utf8[i];
    nlohmann::json args = nlohmann::json::object();
    if (i + 1 < argc) {
        args = nlohmann::json::parse(argv_utf8[i + 1], nullptr, false);
        if (args.is_discarded()) {
            std::cerr << "marivane-invoke: JSON-ARGS is not valid JSON\n";
            return 64;
        }
    }

    marivane::InputTrackerThread tracker = marivane::start_input_tracker(marivane::shared_input_counters());
    if (after_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));

    int status = 0;
    const bool handled = marivane::dispatch_command({name, &args}, [&](marivane::CommandReply reply) {
        if (reply.ok) {
            const std::string value = marivane::reply_value_json(reply);
            std::fwrite(value.data(), 1, value.size(), stdout);
            std::fputc('\n', stdout);
        } else {
            std::cout << nlohmann::json::parse(reply.json).get<std::string>() << '\n';
            status = 1;
        }
    });
    if (!handled) {
        std::cout << marivane::command_not_found_text(name) << '\n';
        status = 2;
    }
    std::cout.flush();
    std::fflush(stdout);
    tracker.stop();
    return status;
}
