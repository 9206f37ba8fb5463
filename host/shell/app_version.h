#pragma once
// The version this executable reports and updates from. It is defined in a library of its own
// (app_version.cpp, the project's version) so that a test executable can link a definition of its
// own ahead of it and act as another release of the agent.
#include <string_view>

namespace marivane::shell {

std::string_view app_version();

}  // namespace marivane::shell
