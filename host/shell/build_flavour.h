#pragma once
// Release or test executable: the same code, linked with one of two flavour files.
namespace marivane::shell {

// True only in marivane-agent-test, which may open the engine's debugging port on loopback for
// end-to-end tests and can record opened addresses instead of launching a browser.
bool is_test_build();

}  // namespace marivane::shell
