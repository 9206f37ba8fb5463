#pragma once
// What the stand-in reports: a log of results and faults (MARIVANE_FAKE_WEBVIEW2_LOG, else
// standard error) and the sequence of calls the host made (MARIVANE_FAKE_WEBVIEW2_CALLS). Both
// are written line by line and flushed at once: the host may end the process at any moment.
#include <string>
#include <vector>

namespace fake_webview2 {

inline constexpr char kLogTag[] = "[FakeWebView2] ";
inline constexpr char kUnexpectedCallPrefix[] = "UNEXPECTED CALL ";
inline constexpr char kRuleBrokenPrefix[] = "RULE BROKEN: ";
inline constexpr char kLiveObjectPrefix[] = "LIVE OBJECT at unload: ";
inline constexpr char kUnloadedCleanlyText[] = "unloaded cleanly";
inline constexpr char kPassPrefix[] = "PASS ";
inline constexpr char kFailPrefix[] = "FAIL ";
inline constexpr char kScriptFinishedText[] = "script finished";

// Exit statuses of strict mode (MARIVANE_FAKE_WEBVIEW2_STRICT=1), distinct from the host's own.
inline constexpr int kUnexpectedCallStatus = 86;
inline constexpr int kRuleBrokenStatus = 87;
inline constexpr int kLiveObjectStatus = 88;
inline constexpr int kStandInFaultStatus = 89;

void log_line(const std::string& text);
void record_call(const std::string& call);
// Between these, recorded calls are collected and handed back instead of written (a step that
// repeats one exchange for a number of inputs that changes with the UI build).
void start_collecting_calls();
std::vector<std::string> stop_collecting_calls();
void unexpected_call(const std::string& what);
void rule_broken(const std::string& what);
[[noreturn]] void fatal(const std::string& what);
bool strict_mode();
// One of the stand-in's settings from the environment; empty when unset.
std::string variable(const char* name);

// The thread that created the environment: every call must come from it.
void set_ui_thread();
bool on_ui_thread();

}  // namespace fake_webview2
