#pragma once
// A start-up failure on Windows: the message goes to standard error (one line with the source
// location) and into a message box, since the agent has no console; then the process ends with
// status 101.
#include <source_location>
#include <string_view>

#include "base/fatal_exit_status.h"

namespace marivane::win {

inline constexpr wchar_t kFatalBoxTitle[] = L"Marivane Desktop Agent";

[[noreturn]] void fatal_stop_with_box(std::string_view message, std::string_view advice = {},
                                      std::source_location where = std::source_location::current());

}  // namespace marivane::win
