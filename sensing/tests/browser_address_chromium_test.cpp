// Debian's chromium, started from a copy whose binary is named chrome (a supported name), with
// accessibility on: the address its address bar shows comes back through AT-SPI, normalised.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

constexpr const char* kChromiumFolder = "/usr/lib/chromium";
// Written as UTF-8 bytes, so the title check also covers a character outside ASCII. A hex escape
// runs on for as long as hex digits follow: "\xa4" ends here only because "s" is not one.
constexpr const char* kPageTitle = "Probe K\xc3\xa4se";
// Counted from just before the browser is spawned. Running out of time does not fail by itself;
// the polling loop ends and the assertions after it tell what was missing.
constexpr auto kStartWait = std::chrono::seconds(45);

// A browser of the test's own in a process group of its own, so that exactly its processes end.
class Chromium {
public:
    Chromium(const fs::path& binary, const fs::path& profile, const std::string& url) {
        std::vector<std::string> args = {binary.string(),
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
                                         "--window-position=0,0",
                                         "--window-size=1000,700",
                                         url};
        // These pointers lead into the strings of args, so args must stay unchanged until
        // posix_spawn has returned.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // All strings are gathered before any pointer is taken, because a growing vector moves its
        // strings and would leave earlier pointers dangling.
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
        env_strings.emplace_back("ACCESSIBILITY_ENABLED=1");
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Without this flag the group setting below is ignored. Group 0 means a new group whose id
        // is the child's own pid, which is what lets the destructor signal -pid_.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns an error number instead of setting errno. On failure pid_ becomes
        // -1, which the test asserts against and the destructor skips.
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Chromium() {
        // With -1, kill(-pid_) would signal process 1, and with 0 the test's own group.
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        // Waits at most 50 x 100 ms = 5 s for a clean exit. waitpid gives 0 while the browser
        // runs, its pid once reaped, and -1 if it was reaped earlier; the last two both end the
        // loop.
        for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(-pid_, SIGKILL);  // helpers that outlived the browser, and the browser if it hangs
        // Reaps a browser that had to be killed; if the loop already did so, this returns at once
        // with an error.
        waitpid(pid_, nullptr, 0);
    }
    // A copy would signal and reap the same process group a second time.
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The browser's visible top-level window, found through its _NET_WM_PID.
Window visible_window_of(Display* display, pid_t pid) {
    // Only direct children of the root are searched, so a window placed inside a window manager's
    // frame would not be found.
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
        // Xlib delivers format 32 items as long, even where long has 64 bits, hence the cast. A
        // window without the property also gives Success, but with no items, so the items check
        // rejects it.
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid) {
            found = children[i];
        }
        if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
    return found;
}

class ChromiumAddress : public ::testing::Test {
protected:
    void SetUp() override {
        // The skips come before the folder is made, so work_ is still empty when TearDown runs and
        // nothing gets removed.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no session bus: run inside scripts/lib/session.sh's start_session";
        }
        if (!fs::exists(fs::path(kChromiumFolder) / "chromium")) GTEST_SKIP() << "chromium is not installed";
        if (server_.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/marivane-chromium-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        // A hard-linked copy costs nothing; a plain copy serves where links cannot cross devices.
        const std::string copy = "cp -al " + std::string(kChromiumFolder) + " " + (work_ / "app").string() +
                                 " 2>/dev/null || cp -a " + kChromiumFolder + " " + (work_ / "app").string();
        ASSERT_EQ(std::system(copy.c_str()), 0);
        // Hard links share a file's content but not its name, so the installed chromium keeps its
        // own.
        fs::rename(work_ / "app" / "chromium", work_ / "app" / "chrome");
        fs::create_directories(work_ / "profile");
    }
    // The browser is a local of the test body, so its destructor has run before its folder is
    // deleted. The error code keeps a failed removal from throwing.
    void TearDown() override {
        if (!work_.empty()) {
            std::error_code ignored;
            fs::remove_all(work_, ignored);
        }
    }

    testing::PrivateXDisplay server_;
    fs::path work_;
};

TEST_F(ChromiumAddress, ReportsTheAddressItShows) {
    // The input holds text shaped like an address, so taking the page's field for the address bar
    // would fail the final comparison.
    testing::LoopbackPageServer page(std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") +
                                     kPageTitle +
                                     "</title></head><body><input value=\"page-field.test/not-the-address\"></body></html>");
    ASSERT_NE(page.port(), 0);
    const std::string shown = "127.0.0.1:" + std::to_string(page.port()) + "/index.html";

    // The host lives long: its accessibility connection is made before the browser exists,
    // and the browser must still be found once it has registered.
    ASSERT_EQ(read_browser_address(getpid(), "not a browser"), std::nullopt);

    const auto started = Clock::now();
    Chromium chromium(work_ / "app" / "chrome", work_ / "profile", "http://" + shown);
    ASSERT_GT(chromium.pid(), 0);

    Display* display = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(display, nullptr);
    ActiveWindowInfo seen;
    Window window = 0;
    while (Clock::now() - started < kStartWait) {
        // 0 means still running. An early exit fails here at once instead of using up the whole
        // wait.
        ASSERT_EQ(waitpid(chromium.pid(), nullptr, WNOHANG), 0) << "chromium ended early";
        // Once a window is found it is kept, so the search and the announcement happen a single
        // time.
        if (window == 0 && (window = visible_window_of(display, chromium.pid())) != 0) {
            // As a window manager would: announce the browser window as the active one.
            const long value = static_cast<long>(window);
            XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                            XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
            // Waits until the server has handled the change, so the property is set before the
            // active window is queried.
            XSync(display, False);
        }
        if (window != 0) {
            seen = get_active_window_info().value();
            // Address and title may become readable at different moments, so both are required.
            // After a timeout, seen holds the last reading.
            if (seen.browser_url.has_value() && seen.window_title.starts_with(kPageTitle)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    XCloseDisplay(display);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    std::printf("address read %lld ms after the browser started\n", static_cast<long long>(waited.count()));
    if (seen.browser_url) {
        // For the record, not a limit: one whole call against the running browser.
        const auto before = Clock::now();
        const auto again = get_active_window_info().value();
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before);
        std::printf("one call with the address: %.1f ms\n", static_cast<double>(took.count()) / 1000.0);
        EXPECT_EQ(again, seen);
    }

    // Checked first, because without a window seen was never filled and the later checks would
    // mislead.
    ASSERT_NE(window, 0u) << "no visible chromium window appeared";
    EXPECT_EQ(seen.app_name, "chrome");
    // canonical resolves symbolic links, for instance if /tmp is one.
    EXPECT_EQ(seen.process_path, fs::canonical(work_ / "app" / "chrome").string());
    EXPECT_TRUE(seen.window_title.starts_with(kPageTitle)) << seen.window_title;
    // The address bar holds the address without its scheme; the rule puts https:// in front.
    EXPECT_EQ(seen.browser_url, "https://" + shown);
}

}  // namespace
}  // namespace marivane
