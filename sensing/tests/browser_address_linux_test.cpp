// Debian's chromium and firefox-esr as installed, with accessibility on, in front of a private X
// server: the address each one's address bar shows comes back through get_active_window_info,
// normalised, while a field on the page holds a decoy address.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../active_window.h"
#include "../linux/address_bar_atspi.h"
#include "loopback_page_server.h"
#include "private_x_display.h"

namespace marivane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPageTitle = "Probe K\xc3\xa4se";
// Cold starts under a loaded machine took up to ~25 s before the tree was readable.
constexpr auto kStartWait = std::chrono::seconds(90);
// Anything but loopback goes to a closed port: the browsers' own background traffic never
// leaves the machine.
constexpr const char* kDeadProxy = "127.0.0.1:9";

// A browser of the test's own in a process group of its own, so that exactly its processes end.
class Browser {
public:
    Browser(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
        env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Browser() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(-pid_, SIGKILL);  // helpers that outlived the browser, and the browser if it hangs
        waitpid(pid_, nullptr, 0);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    // Also the process group: the browser may hand its window to a restarted process of its own.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A visible top-level window whose _NET_WM_PID is a process of the browser's group.
Window visible_window_of(Display* display, pid_t group) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
    Window found = 0;
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && items == 1 && format == 32 &&
            getpgid(static_cast<pid_t>(*reinterpret_cast<long*>(data))) == group) {
            found = children[i];
        }
        if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
    return found;
}

struct BrowserCase {
    const char* label;
    const char* executable;  // what /proc/PID/exe names
    std::vector<std::string> (*arguments)(const fs::path& profile, const std::string& url);
    std::vector<std::string> env;
    // Chromium's bar shows the address without its scheme (so https:// is put in front), Firefox's
    // with it.
    std::string (*expected)(const std::string& shown);
};

void PrintTo(const BrowserCase& browser, std::ostream* out) { *out << browser.label; }

std::vector<std::string> chromium_arguments(const fs::path& profile, const std::string& url) {
    return {"/usr/bin/chromium",
            "--no-sandbox",
            "--user-data-dir=" + profile.string(),
            "--force-renderer-accessibility",
            "--password-store=basic",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-default-apps",
            "--disable-extensions",
            std::string("--proxy-server=") + kDeadProxy,
            "--window-position=0,0",
            "--window-size=1000,700",
            url};
}

std::vector<std::string> firefox_arguments(const fs::path& profile, const std::string& url) {
    // No first-run pages, no default-browser question, nothing sent anywhere.
    std::ofstream prefs(profile / "user.js");
    prefs << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
             "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
             "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
             "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
             "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
             "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
             "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
             "user_pref(\"app.update.disabledForTesting\", true);\n"
             "user_pref(\"network.captive-portal-service.enabled\", false);\n"
             "user_pref(\"network.connectivity-service.enabled\", false);\n"
             "user_pref(\"network.proxy.type\", 1);\n"
             "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n"
             "user_pref(\"network.proxy.http_port\", 9);\n"
             "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\n"
             "user_pref(\"network.proxy.ssl_port\", 9);\n"
             "user_pref(\"network.proxy.no_proxies_on\", \"\");\n";
    return {"/usr/bin/firefox-esr", "--no-remote", "--profile", profile.string(), "--new-instance", url};
}

const BrowserCase kBrowsers[] = {
    {"chromium", "/usr/lib/chromium/chromium", &chromium_arguments, {"ACCESSIBILITY_ENABLED=1"},
     [](const std::string& shown) { return "https://" + shown; }},
    {"firefox-esr", "/usr/lib/firefox-esr/firefox-esr", &firefox_arguments,
     {"GNOME_ACCESSIBILITY=1", "MOZ_CRASHREPORTER_DISABLE=1"},
     [](const std::string& shown) { return "http://" + shown; }},
};

class BrowserAddress : public ::testing::TestWithParam<BrowserCase> {
protected:
    void SetUp() override {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no session bus: run inside scripts/lib/session.sh's start_session";
        }
        if (!fs::exists(GetParam().executable)) GTEST_SKIP() << GetParam().label << " is not installed";
        if (server_.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
        char pattern[] = "/tmp/marivane-browser-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        fs::create_directories(work_ / "profile");
    }
    void TearDown() override {
        if (!work_.empty()) {
            std::error_code ignored;
            fs::remove_all(work_, ignored);
        }
    }

    testing::PrivateXDisplay server_;
    fs::path work_;
};

TEST_P(BrowserAddress, ReportsTheAddressItShowsNotThePagesField) {
    const BrowserCase& browser = GetParam();
    // The page's fields (an entry with focus, and an editable combo box) hold decoy addresses.
    testing::LoopbackPageServer page(std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") +
                                     kPageTitle +
                                     "</title></head><body>"
                                     "<input autofocus value=\"decoy.test/page-field\">"
                                     "<input list=\"choices\" value=\"https://decoy.test/page-combo\">"
                                     "<datalist id=\"choices\"><option value=\"x\"></datalist></body></html>");
    ASSERT_NE(page.port(), 0);
    const std::string shown = "127.0.0.1:" + std::to_string(page.port()) + "/index.html";

    // The host lives long: its accessibility connection is made before the browser exists,
    // and the browser must still be found once it has registered.
    ASSERT_EQ(read_browser_address(getpid(), "not a browser"), std::nullopt);

    const auto started = Clock::now();
    Browser process(browser.arguments(work_ / "profile", "http://" + shown), browser.env);
    ASSERT_GT(process.pid(), 0);

    Display* display = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(display, nullptr);
    ActiveWindowInfo seen;
    Window window = 0;
    while (Clock::now() - started < kStartWait) {
        if (window == 0 && (window = visible_window_of(display, process.pid())) != 0) {
            // As a window manager would: announce the browser window as the active one.
            const long value = static_cast<long>(window);
            XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                            XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
            XSync(display, False);
        }
        if (window != 0) {
            seen = get_active_window_info().value();
            if (seen.browser_url.has_value() && seen.window_title.starts_with(kPageTitle)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    XCloseDisplay(display);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    std::printf("%s: address read %lld ms after the browser started\n", browser.label,
                static_cast<long long>(waited.count()));
    if (seen.browser_url) {
        // For the record, not a limit: whole calls against the running browser.
        std::vector<double> took_ms;
        for (int i = 0; i < 15; ++i) {
            const auto before = Clock::now();
            const auto again = get_active_window_info().value();
            took_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            EXPECT_EQ(again, seen);
        }
        std::printf("%s: one call with the address, first %.1f ms, then min/median/max %.1f/%.1f/%.1f ms\n",
                    browser.label, took_ms.front(), *std::min_element(took_ms.begin() + 1, took_ms.end()),
                    [&] {
                        std::vector<double> rest(took_ms.begin() + 1, took_ms.end());
                        std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
                        return rest[rest.size() / 2];
                    }(),
                    *std::max_element(took_ms.begin() + 1, took_ms.end()));
    }

    ASSERT_NE(window, 0u) << "no visible " << browser.label << " window appeared";
    EXPECT_EQ(seen.app_name, browser.label);
    EXPECT_EQ(seen.process_path, browser.executable);
    EXPECT_TRUE(seen.window_title.starts_with(kPageTitle)) << seen.window_title;
    EXPECT_EQ(seen.browser_url, browser.expected(shown));
}

INSTANTIATE_TEST_SUITE_P(DebianBrowsers, BrowserAddress, ::testing::ValuesIn(kBrowsers),
                         [](const auto& info) { return std::string(info.param.label == std::string("chromium") ? "Chromium" : "FirefoxEsr"); });

}  // namespace
}  // namespace marivane
