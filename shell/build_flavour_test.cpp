#include "build_flavour.h"
#include "updater/updater_plugin.h"
namespace marivane::shell {
bool is_test_build() { return true; }
void apply_updater_flavour(UpdaterSettings& settings) {
    settings.https_only = false;
    // MARIVANE_TEST_UPDATE_PUBKEY is defined for this executable only (agent/CMakeLists.txt).
    if (settings.pubkey_base64.empty()) settings.pubkey_base64 = MARIVANE_TEST_UPDATE_PUBKEY;
}
}  // namespace marivane::shell
