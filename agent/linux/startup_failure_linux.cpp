#include "agent/startup_failure.h"

namespace marivane {

// The agent is started from a desktop session or a terminal here: standard error is where its
// failures are read.
void show_startup_failure(std::string_view, std::string_view) {}

}  // namespace marivane
