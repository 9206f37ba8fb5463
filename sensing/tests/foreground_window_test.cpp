// Assembly of the record from a scripted window system.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../foreground_window.h"

namespace marivane {
namespace {

class FakeWindowSystem final : public ForegroundWindowSource {
public:
    std::optional<WindowId> window;
    std::string title, path;
    std::optional<std::string> address;
    std::vector<std::string> calls;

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
};

TEST(ForegroundWindow, NoWindowGivesTheFallbacksWithoutFurtherReads) {
    FakeWindowSystem fake;
    EXPECT_EQ(describe_foreground_window(fake), (ActiveWindowInfo{"Unknown", "", "", std::nullopt}));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"foreground"});
}

TEST(ForegroundWindow, AsksForTheAddressOnlyForSupportedBrowsers) {
    const struct {
        const char* title;
        const char* path;
        std::optional<std::string> address;
        ActiveWindowInfo expected;
        bool address_asked;
    } cases[] = {
        {"Docs - Chromium", "/opt/c/chrome", "https://a.test/", {"chrome", "Docs - Chromium", "/opt/c/chrome", "https://a.test/"}, true},
        {"New Tab", "C:\\B\\BRAVE.EXE", std::nullopt, {"BRAVE", "New Tab", "C:\\B\\BRAVE.EXE", std::nullopt}, true},
        {"Editor", "C:\\V\\Code.exe", "https://ignored/", {"Code", "Editor", "C:\\V\\Code.exe", std::nullopt}, false},
        {"", "C:\\W\\opera.exe", "https://ignored/", {"opera", "", "C:\\W\\opera.exe", std::nullopt}, false},
        // A protected process: the title is kept, the path is not readable.
        {"Task Manager", "", "https://ignored/", {"Unknown", "Task Manager", "", std::nullopt}, false},
    };
    for (const auto& c : cases) {
        FakeWindowSystem fake;
        fake.window = 42;
        fake.title = c.title;
        fake.path = c.path;
        fake.address = c.address;
        EXPECT_EQ(describe_foreground_window(fake), c.expected) << c.path;
        std::vector<std::string> expected_calls = {"foreground", "title 42", "path 42"};
        if (c.address_asked) expected_calls.push_back("address 42");
        EXPECT_EQ(fake.calls, expected_calls) << c.path;
    }
}

}  // namespace
}  // namespace marivane
