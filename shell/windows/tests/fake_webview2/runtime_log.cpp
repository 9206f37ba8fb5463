/*
 * Writes tagged report lines and the untagged call sequence, each to a file named by an
 * environment variable. Faults are logged before strict mode ends the process, so the reason is on
 * disk first. The mutex covers single writes, not the collecting state.
 */
#include "runtime_log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace fake_webview2 {
namespace {

std::mutex g_mutex;
DWORD g_ui_thread = 0;
bool g_collecting = false;
std::vector<std::string> g_collected;

// Also falls back when the file cannot be opened; a null fallback leaves record_call with nowhere
// to write.
FILE* open_or(const char* variable_name, FILE* fallback) {
    const std::string path = variable(variable_name);
    if (path.empty()) return fallback;
    FILE* f = std::fopen(path.c_str(), "ab");
    return f ? f : fallback;
}

void write(FILE* f, const std::string& line) {
    std::lock_guard lock(g_mutex);
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

FILE* log_file() {
    static FILE* f = open_or("MARIVANE_FAKE_WEBVIEW2_LOG", stderr);
    return f;
}

}  // namespace

std::string variable(const char* name) {
    char buf[2048];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // For a value that does not fit, n is the size needed, so one over 2047 characters counts as
    // unset.
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

bool strict_mode() {
    static const bool strict = variable("MARIVANE_FAKE_WEBVIEW2_STRICT") == "1";
    return strict;
}

void log_line(const std::string& text) { write(log_file(), kLogTag + text); }

void record_call(const std::string& call) {
    static FILE* f = open_or("MARIVANE_FAKE_WEBVIEW2_CALLS", nullptr);
    // Comes first, so in strict mode a call from the wrong thread ends the process before it is
    // recorded.
    if (!on_ui_thread()) rule_broken(call + " called off the UI thread");
    if (g_collecting) {
        g_collected.push_back(call);
    } else if (f) {
        write(f, call);
    }
}

void start_collecting_calls() {
    g_collecting = true;
    g_collected.clear();
}

std::vector<std::string> stop_collecting_calls() {
    g_collecting = false;
    return std::move(g_collected);
}

void unexpected_call(const std::string& what) {
    log_line(kUnexpectedCallPrefix + what);
    if (strict_mode()) ExitProcess(kUnexpectedCallStatus);
}

void rule_broken(const std::string& what) {
    log_line(kRuleBrokenPrefix + what);
    if (strict_mode()) ExitProcess(kRuleBrokenStatus);
}

void fatal(const std::string& what) {
    log_line("stand-in fault: " + what);
    ExitProcess(kStandInFaultStatus);
}

void set_ui_thread() { g_ui_thread = GetCurrentThreadId(); }
// Until set_ui_thread runs the id is 0 and every thread passes, as for a version query made before
// the environment exists.
bool on_ui_thread() { return g_ui_thread == 0 || g_ui_thread == GetCurrentThreadId(); }

}  // namespace fake_webview2
