#pragma once
// Release or test executable: the same code, linked with one of two flavour files.
namespace marivane::shell {

struct UpdaterSettings;

// True only in marivane-agent-test, which may open the engine's debugging port on loopback for
// end-to-end tests and can record opened addresses instead of launching a browser.
bool is_test_build();

// Adjusts the build's updater settings to the flavour. The release executable keeps them as
// they are: https only, and only the configured key. The test executable also accepts the local
// backend's plain http and, when the build configures no key, trusts the throwaway key that
// signs the test feeds (its secret half is in the repository, so no release executable holds it).
void apply_updater_flavour(UpdaterSettings& settings);

}  // namespace marivane::shell
