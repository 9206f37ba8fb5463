#include "address_bar_lookup.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "foreground_window.h"
#include "base/text_codec.h"

namespace marivane {

std::optional<std::string> run_address_bar_lookup(AddressBarLookup& lookup) {
    if (!lookup.enter_multithreaded_apartment() || !lookup.create_automation() || !lookup.element_from_window() ||
        !lookup.create_edit_condition() || !lookup.find_first_edit() || !lookup.get_value_pattern()) {
        return std::nullopt;
    }
    const auto value = lookup.current_value();
    if (!value) return std::nullopt;
    return normalize_browser_address(utf16_to_utf8(*value));
}

namespace {

// What the worker and the waiting caller share; the worker keeps it alive after an overrun.
struct LookupOutcome {
    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;
    std::optional<std::string> address;
};

// Set while a worker runs; only one runs at a time, since the caller waits for it or, after
// an overrun, starts no other until it ends.
std::atomic<bool> worker_running{false};

}  // namespace

std::optional<std::string> run_address_bar_lookup_on_own_thread(const AddressBarLookupFactory& make_lookup,
                                                                std::chrono::milliseconds time_limit) {
    if (worker_running.exchange(true)) return std::nullopt;  // an earlier lookup still hangs
    try {
        auto outcome = std::make_shared<LookupOutcome>();
        std::thread worker([outcome, make_lookup] {
            std::optional<std::string> address;
            try {
                // Created, run and destroyed here: its objects are released on this thread.
                auto lookup = make_lookup();
                if (lookup) address = run_address_bar_lookup(*lookup);
            } catch (...) {
                address.reset();  // e.g. out of memory: no address
            }
            {
                std::lock_guard lock(outcome->mutex);
                outcome->address = std::move(address);
                outcome->finished = true;
            }
            outcome->finished_signal.notify_all();
            worker_running = false;
        });
        std::unique_lock lock(outcome->mutex);
        if (outcome->finished_signal.wait_for(lock, time_limit, [&] { return outcome->finished; })) {
            lock.unlock();
            worker.join();
            return std::move(outcome->address);
        }
        worker.detach();
        return std::nullopt;
    } catch (const std::exception&) {
        // The thread could not be started, or the factory could not be copied.
        worker_running = false;
        return std::nullopt;
    }
}

}  // namespace marivane
