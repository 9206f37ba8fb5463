// Against a real X server: the test's own window, announced through the root's
// _NET_ACTIVE_WINDOW as a window manager would.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <memory>
#include <string>

#include "../active_window.h"
#include "../linux/address_bar_atspi.h"
#include "private_x_display.h"

namespace marivane {
namespace {

// readlink writes no terminating zero, so the string is built from the returned length. A failed
// call returns -1 and gives an empty string.
std::string own_executable() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

std::string own_name() {
    const std::string path = own_executable();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return path.substr(path.rfind('/') + 1);
}

class X11ForegroundWindow : public ::testing::Test {
protected:
    // One server and one connection for the suite: an X server may refuse some of many
    // connections made in quick succession.
    static void SetUpTestSuite() {
        server_ = std::make_unique<testing::PrivateXDisplay>();
        // With no server the connection stays null, and SetUp skips each test before it looks at
        // display_.
        if (!server_->name().empty()) display_ = XOpenDisplay(server_->name().c_str());
    }
    static void TearDownTestSuite() {
        // The connection is closed while its server still runs; the server goes only afterwards.
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        server_.reset();
    }

    void SetUp() override {
        if (server_->name().empty()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_NE(display_, nullptr);
        root_ = DefaultRootWindow(display_);
        // The server is shared by the suite, so the hint left by the previous test would still
        // name that test's window. Each test starts with no hint, which
        // NoActiveWindowGivesTheFallbacks relies on in its first check.
        XDeleteProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"));
        // Xlib buffers requests. The code under test is not handed this connection, so changes
        // must have reached the server before it reads.
        XSync(display_, False);
    }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Window make_window() {
        const Window w = XCreateSimpleWindow(display_, root_, 10, 10, 200, 100, 0, 0, 0);
        XMapWindow(display_, w);
        XSync(display_, False);
        return w;
    }
    void set_utf8_name(Window w, const std::string& title) {
        // With format 8 the length counts bytes, not characters, so the size of the UTF-8 string
        // is right as it stands.
        XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }
    void set_latin1_name(Window w, const std::string& title) {
        XChangeProperty(display_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }
    // Xlib takes format 32 data as an array of C longs, even where a long has 64 bits. That is why
    // pid is a long: passing the address of a 32-bit pid_t would make Xlib read past it.
    void set_pid(Window w, long pid) {
        XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    // Call this last, after the window's properties are set. Requests on one connection are
    // handled in order, so the XSync here also guarantees that the earlier title and pid changes
    // are in place.
    void activate(Window w) {
        const long value = static_cast<long>(w);
        XChangeProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display_, False);
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. On an error the test
    // is marked failed and goes on with a default record.
    static ActiveWindowInfo inspect() {
        auto result = get_active_window_info();
        EXPECT_TRUE(result.ok());
        return result.ok() ? result.value() : ActiveWindowInfo{};
    }

    static inline std::unique_ptr<testing::PrivateXDisplay> server_;
    static inline Display* display_ = nullptr;
    Window root_ = 0;
};

const ActiveWindowInfo kNoWindow{"Unknown", "", "", std::nullopt};

TEST_F(X11ForegroundWindow, OwnWindowReportsTitlePathAndName) {
    const Window w = make_window();
    const std::string title = "K\xc3\xa4se \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \"report\"";
    set_utf8_name(w, title);
    set_latin1_name(w, "ascii fallback not used");
    set_pid(w, getpid());
    activate(w);
    EXPECT_EQ(inspect(), (ActiveWindowInfo{own_name(), title, own_executable(), std::nullopt}));
}

// None of these windows has _NET_WM_NAME, so the title must come from WM_NAME, decoded by the
// property's type. In STRING the single byte e9 is Latin-1 and becomes c3 a9. In COMPOUND_TEXT the
// sequence ESC % G switches to UTF-8 and ESC % @ switches back, so the dash passes through
// unchanged while the later e4 still needs converting.
TEST_F(X11ForegroundWindow, TitleFallsBackToWmNameInItsEncoding) {
    const struct {
        const char* type;
        std::string bytes;
        std::string title;
    } cases[] = {
        {"STRING", "Caf\xe9 \xbd", "Caf\xc3\xa9 \xc2\xbd"},
        {"COMPOUND_TEXT", "Rapport \x1b%G\xe2\x80\x93\x1b%@ K\xe4se", "Rapport \xe2\x80\x93 K\xc3\xa4se"},
        {"UTF8_STRING", "K\xc3\xa4se", "K\xc3\xa4se"},
    };
    for (const auto& c : cases) {
        const Window w = make_window();
        XChangeProperty(display_, w, XA_WM_NAME, atom(c.type), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size()));
        set_pid(w, getpid());
        activate(w);
        EXPECT_EQ(inspect().window_title, c.title) << c.type;
    }
}

TEST_F(X11ForegroundWindow, MissingPartsBecomeFallbacks) {
    // Untitled window of a known process: path and name still read.
    const Window untitled = make_window();
    set_pid(untitled, getpid());
    activate(untitled);
    EXPECT_EQ(inspect(), (ActiveWindowInfo{own_name(), "", own_executable(), std::nullopt}));

    // No process id, or one that does not exist: title only.
    const Window no_pid = make_window();
    set_utf8_name(no_pid, "no pid");
    activate(no_pid);
    EXPECT_EQ(inspect(), (ActiveWindowInfo{"Unknown", "no pid", "", std::nullopt}));
    // This is 2147483632, far above the largest process id Linux hands out (4194304), so it cannot
    // hit a live process by chance.
    set_pid(no_pid, 0x7ffffff0);
    // The hint already names this window; the call is repeated for its XSync, which delivers the
    // new pid.
    activate(no_pid);
    EXPECT_EQ(inspect(), (ActiveWindowInfo{"Unknown", "no pid", "", std::nullopt}));
}

// A package upgrade replaces the file of a running browser; it is still the same program.
TEST_F(X11ForegroundWindow, ProgramWhoseFileWasReplacedKeepsItsPathAndName) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/marivane-replaced.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string program = std::string(folder) + "/chrome";
    ASSERT_EQ(std::system(("cp /bin/sleep " + program).c_str()), 0);
    pid_t child = -1;
    // The 30 seconds only limit how long the child lingers if the test dies before killing it.
    const char* argv[] = {program.c_str(), "30", nullptr};
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The running child keeps its program's inode alive, but Linux now shows the link
    // /proc/<pid>/exe with " (deleted)" appended. That suffix must not reach the path or the name,
    // or "chrome" would no longer be recognised.
    unlink(program.c_str());

    const Window w = make_window();
    set_pid(w, child);
    activate(w);
    // Read while the child still runs, since its path cannot be looked up afterwards. The checks
    // come after the clean-up, so a failing one leaves no process or folder behind.
    const auto info = inspect();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    rmdir(folder);
    EXPECT_EQ(info.process_path, program);
    EXPECT_EQ(info.app_name, "chrome");
}

TEST_F(X11ForegroundWindow, NoActiveWindowGivesTheFallbacks) {
    EXPECT_EQ(inspect(), kNoWindow);  // hint not set (no window manager)
    // Now the hint exists but holds window id 0, a different case from the missing property above.
    activate(None);
    EXPECT_EQ(inspect(), kNoWindow);
    const Window gone = make_window();
    set_utf8_name(gone, "closing");
    activate(gone);
    // The root still names the destroyed window, as happens when a window closes between two
    // reads. Asking for its properties raises BadWindow, and Xlib's default error handler would
    // end the whole process, so the reader has to cope with that error itself.
    XDestroyWindow(display_, gone);
    XSync(display_, False);
    EXPECT_EQ(inspect(), kNoWindow);
}

// With a real window manager, which keeps _NET_ACTIVE_WINDOW up to date as windows map.
class X11WithWindowManager : public X11ForegroundWindow {
protected:
    static void SetUpTestSuite() {
        // This static function hides the one in the base class, and GoogleTest calls only this
        // one, so the server and connection must be set up explicitly.
        X11ForegroundWindow::SetUpTestSuite();
        if (server_->name().empty()) return;
        const char* argv[] = {"matchbox-window-manager", "-use_titlebar", "no", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The pid is unspecified after a failed spawn, so it is put back to -1, which SetUp turns
        // into a skip.
        if (posix_spawnp(&manager_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) manager_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    static void TearDownTestSuite() {
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal.
        if (manager_ > 0) {
            kill(manager_, SIGTERM);
            waitpid(manager_, nullptr, 0);
        }
        manager_ = -1;
        X11ForegroundWindow::TearDownTestSuite();
    }
    void SetUp() override {
        X11ForegroundWindow::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be
        // noticed here before display_ is used.
        if (IsSkipped()) return;
        // With WNOHANG, waitpid returns 0 as long as the manager is running; any other result
        // means it has already exited.
        if (manager_ <= 0 || waitpid(manager_, nullptr, WNOHANG) != 0) {
            GTEST_SKIP() << "matchbox-window-manager is not installed or did not start";
        }
        // Ready once it announces itself on the root window, as EWMH window managers do.
        for (int i = 0; i < 200 && !has_root_property("_NET_SUPPORTING_WM_CHECK"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(has_root_property("_NET_SUPPORTING_WM_CHECK")) << "the window manager did not come up";
    }

    bool has_root_property(const char* name) {
        int count = 0;
        // Returns null with a count of 0 when the window has no properties; the loop then does
        // nothing and there is nothing to free.
        Atom* names = XListProperties(display_, root_, &count);
        bool found = false;
        for (int i = 0; i < count; ++i) found = found || names[i] == atom(name);
        if (names != nullptr) XFree(names);
        return found;
    }

    // The record once the window manager has put the window titled `title` in front.
    ActiveWindowInfo inspect_when_in_front(const std::string& title) {
        ActiveWindowInfo seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // On a timeout the last record seen is returned, so the caller's comparison fails and
        // prints what was in front instead.
        while (std::chrono::steady_clock::now() < until && (seen = inspect()).window_title != title) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return seen;
    }

    static inline pid_t manager_ = -1;
};

TEST_F(X11WithWindowManager, ReportsTheWindowItPutsInFront) {
    // Created by hand rather than with make_window, which maps at once: here title and pid are in
    // place before the manager sees the window. Nor is activate called, as setting the hint is the
    // manager's part.
    const Window first = XCreateSimpleWindow(display_, root_, 0, 0, 200, 100, 0, 0, 0);
    set_utf8_name(first, "first \xc3\xa9");
    set_pid(first, getpid());
    XMapWindow(display_, first);
    XSync(display_, False);
    EXPECT_EQ(inspect_when_in_front("first \xc3\xa9"),
              (ActiveWindowInfo{own_name(), "first \xc3\xa9", own_executable(), std::nullopt}));

    const Window second = XCreateSimpleWindow(display_, root_, 0, 0, 200, 100, 0, 0, 0);
    set_utf8_name(second, "second");
    XMapWindow(display_, second);
    XSync(display_, False);
    // The second window has no pid, so this also shows that nothing of the first window's name or
    // path is carried over.
    EXPECT_EQ(inspect_when_in_front("second"), (ActiveWindowInfo{"Unknown", "second", "", std::nullopt}));
}

// Without an accessibility bus libatspi aborts the process on any call after its failed
// start-up; the reader must notice and give nothing, every time. Run in a child process,
// whose environment and library state are its own.
TEST(AtspiAddressBar, NoAccessibilityBusGivesNothingAndKeepsTheProcessAlive) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/marivane-test-bus", 1);
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("DISPLAY");
        freopen("/dev/null", "w", stderr);
        int found = 0;
        // The parent is a live process, so a missing target cannot be the reason for an empty
        // answer. Three calls are made because the abort would come on a call after the failed
        // start-up.
        for (int i = 0; i < 3; ++i) found += read_browser_address(getppid(), "any").has_value() ? 1 : 0;
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the parent by fork.
        _exit(found == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An abort ends the child by SIGABRT, so WIFEXITED is false and the message names the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace marivane
