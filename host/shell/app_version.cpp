/*
 * Hands out the MARIVANE_APP_VERSION macro as the executable's version.
 */
#include "app_version.h"

namespace marivane::shell {

std::string_view app_version() { return MARIVANE_APP_VERSION; }

}  // namespace marivane::shell
