/*
 * Answers for the release executable, leaving the updater settings as given.
 */
#include "build_flavour.h"
#include "updater/updater_plugin.h"
namespace marivane::shell {
bool is_test_build() { return false; }
void apply_updater_flavour(UpdaterSettings&) {}
}  // namespace marivane::shell
