#pragma once
// The WebView2 loader reads environment variables that replace the engine, its profile folder
// or its command line (remote debugging, a script-debugger pipe, a pre-release channel). Any
// local process that starts the agent could use them to reach the page and its native bridge,
// so release builds remove them before the engine starts. Test builds keep them.
#include <string>
#include <string_view>
#include <vector>

namespace marivane::win {

// True for a variable the loader reads: every name with the prefix "WEBVIEW2_" (Windows
// compares variable names without regard to case).
bool is_engine_override_variable(std::string_view name);

// The names among `environment_names` that a build of this kind removes.
std::vector<std::string> engine_overrides_to_clear(const std::vector<std::string>& environment_names,
                                                   bool release_build);

// Removes them from this process's environment; returns the names removed.
std::vector<std::string> clear_engine_overrides(bool release_build);

}  // namespace marivane::win
