#include "address_bar_lookup.h"

#include <exception>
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

std::optional<std::string> run_address_bar_lookup_on_own_thread(const AddressBarLookupFactory& make_lookup) {
    std::optional<std::string> address;
    try {
        std::thread worker([&] {
            try {
                auto lookup = make_lookup();
                if (lookup) address = run_address_bar_lookup(*lookup);
            } catch (...) {
                address.reset();  // e.g. out of memory: no address
            }
        });
        worker.join();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return address;
}

}  // namespace marivane
