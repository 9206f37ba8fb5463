#pragma once
// Ends start-up: the message and where it was raised go to standard error, status 101.
#include <source_location>
#include <string_view>

#include "base/fatal_exit_status.h"

namespace marivane {

[[noreturn]] void fatal_stop(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace marivane
