#pragma once
// Which release this executable is: the version it reports and updates from, and where it looks
// for updates and with which key it checks them. Defined in a library of its own (app_release.cpp:
// the project's version and the build-time settings) so that a test executable can link its own
// definition ahead of it and act as another release of the agent.
#include <string_view>

namespace marivane::shell {

struct AppRelease {
    std::string_view version;
    std::string_view update_endpoint;
    std::string_view update_pubkey;
};

const AppRelease& app_release();

}  // namespace marivane::shell
