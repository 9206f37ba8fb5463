#pragma once
// A start-up failure shown to the user where standard error is not seen: on Windows the agent is
// a GUI program without a console, so a message box carries the message and the advice.
#include <string_view>

namespace marivane {

// Returns once the user has seen it (the box is dismissed); does nothing where there is no box.
void show_startup_failure(std::string_view message, std::string_view advice);

}  // namespace marivane
