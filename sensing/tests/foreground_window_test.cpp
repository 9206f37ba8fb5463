// Assembly of the record from a scripted window system.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "../foreground_window.h"

namespace marivane {
namespace {

// Answers with whatever the test has set and logs each read in calls, with the handle it was
// given, so a test can check which reads happened, in what order and for which window. Fields left
// alone mean no window, empty title and path, and no address.
class FakeWindowSystem final : public ForegroundWindowSource {
public:
    std::optional<WindowId> window;
    std::string title, path;
    std::optional<std::string> address;
    std::vector<std::string> calls;
    // Holds views, not copies: the text behind each name must outlive the fake. The test tables
    // use string literals, which do.
    std::vector<std::string_view> platform_names;

    std::optional<WindowId> foreground_window() override {
        calls.push_back("foreground");
        return window;
    }
    std::string window_title(WindowId w) override {
        calls.push_back("title " + std::to_string(w));
        return title;
    }
    std::string process_path(WindowId w) override {
        calls.push_back("path " + std::to_string(w));
        return path;
    }
    std::optional<std::string> browser_address(WindowId w) override {
        calls.push_back("address " + std::to_string(w));
        return address;
    }
    // The span points into platform_names, so it goes stale if the vector is changed or the fake
    // is destroyed. This call is not logged, so the expected call lists stay the same whether or
    // not the names are asked for.
    std::span<const std::string_view> platform_browser_names() const override { return platform_names; }
};

TEST(ForegroundWindow, NoWindowGivesTheFallbacksWithoutFurtherReads) {
    FakeWindowSystem fake;
    EXPECT_EQ(describe_foreground_window(fake), (ActiveWindowInfo{"Unknown", "", "", std::nullopt}));
    // Compares the whole log, so a title or path read without a window would fail here even if the
    // record came out right.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"foreground"});
}

TEST(ForegroundWindow, AsksForTheAddressOnlyForSupportedBrowsers) {
    const struct {
        const char* title;
        const char* path;
        std::optional<std::string> address;
        ActiveWindowInfo expected;
        // Kept apart from expected because a missing address has two causes: the BRAVE row is
        // asked and has none to give, while the opera row is never asked although the fake holds
        // one.
        bool address_asked;
        std::vector<std::string_view> platform_names = {};
    } cases[] = {
        {"Docs - Chromium", "/opt/c/chrome", "https://a.test/", {"chrome", "Docs - Chromium", "/opt/c/chrome", "https://a.test/"}, true},
        {"New Tab", "C:\\B\\BRAVE.EXE", std::nullopt, {"BRAVE", "New Tab", "C:\\B\\BRAVE.EXE", std::nullopt}, true},
        {"Editor", "C:\\V\\Code.exe", "https://ignored/", {"Code", "Editor", "C:\\V\\Code.exe", std::nullopt}, false},
        {"", "C:\\W\\opera.exe", "https://ignored/", {"opera", "", "C:\\W\\opera.exe", std::nullopt}, false},
        // A protected process: the title is kept, the path is not readable.
        {"Task Manager", "", "https://ignored/", {"Unknown", "Task Manager", "", std::nullopt}, false},
        // The platform's own names of the browsers count only where the platform gives them.
        {"Docs", "/usr/lib/firefox-esr/firefox-esr", "https://a.test/",
         {"firefox-esr", "Docs", "/usr/lib/firefox-esr/firefox-esr", "https://a.test/"}, true, {"chromium", "firefox-esr"}},
        {"Docs", "/usr/lib/chromium/Chromium", "https://a.test/",
         {"Chromium", "Docs", "/usr/lib/chromium/Chromium", "https://a.test/"}, true, {"chromium", "firefox-esr"}},
        {"Docs", "C:\\C\\chromium.exe", "https://ignored/", {"chromium", "Docs", "C:\\C\\chromium.exe", std::nullopt}, false},
        {"Docs", "/usr/bin/firefox-esr-beta", "https://ignored/",
         {"firefox-esr-beta", "Docs", "/usr/bin/firefox-esr-beta", std::nullopt}, false, {"chromium", "firefox-esr"}},
    };
    for (const auto& c : cases) {
        FakeWindowSystem fake;
        fake.window = 42;
        fake.title = c.title;
        fake.path = c.path;
        fake.address = c.address;
        fake.platform_names = c.platform_names;
        EXPECT_EQ(describe_foreground_window(fake), c.expected) << c.path;
        // Title and path are read once each, in this order, for the very handle foreground_window
        // returned. The address can only come last, since the choice to ask for it depends on the
        // name taken from the path.
        std::vector<std::string> expected_calls = {"foreground", "title 42", "path 42"};
        if (c.address_asked) expected_calls.push_back("address 42");
        EXPECT_EQ(fake.calls, expected_calls) << c.path;
    }
}

}  // namespace
}  // namespace marivane
