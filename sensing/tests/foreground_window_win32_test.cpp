// Against the Win32 window manager (wine in CI): the test's own window and notepad.exe in front.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../active_window.h"
#include "../text_encoding.h"
#include "../windows/address_bar_uia.h"
#include "base/windows/tests/message_pump.h"

namespace marivane {
namespace {

std::string utf8(const std::wstring& text) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring own_executable() {
    wchar_t buffer[4096];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
    return std::wstring(buffer, n);
}

std::string own_name() {
    std::wstring path = own_executable();
    path = path.substr(path.find_last_of(L"\\/") + 1);
    return utf8(path.substr(0, path.rfind(L'.')));
}

class OwnWindow {
public:
    explicit OwnWindow(const std::wstring& title)
        : window_(CreateWindowExW(0, L"STATIC", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    ~OwnWindow() {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    HWND get() const { return window_; }

    // Brings the window in front and waits until the system reports it there.
    bool bring_to_front() {
        for (int i = 0; i < 100; ++i) {
            SetForegroundWindow(window_);
            pump_for(20);
            if (GetForegroundWindow() == window_) return true;
        }
        return false;
    }

private:
    HWND window_;
};

// One window for the whole suite: under wine, destroying a shown window takes about two seconds.
class Win32ForegroundWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window_ = new OwnWindow(L"foreground window test"); }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
    }
    static inline OwnWindow* window_ = nullptr;
};

TEST_F(Win32ForegroundWindow, OwnWindowReportsTitlePathAndName) {
    const struct {
        std::wstring title;
        std::string expected;
    } cases[] = {
        {L"K\u00e4se \u2013 \u65e5\u672c \U0001F600", "K\xc3\xa4se \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {std::wstring(L"half ") + wchar_t(0xD800) + L" pair", "half \xef\xbf\xbd pair"},
        {L"", ""},  // no title: path and name are still read
    };
    ASSERT_NE(window_->get(), nullptr);
    for (const auto& c : cases) {
        ASSERT_TRUE(SetWindowTextW(window_->get(), c.title.c_str()));
        ASSERT_TRUE(window_->bring_to_front());
        const auto info = get_active_window_info();
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info.value(), (ActiveWindowInfo{own_name(), c.expected, utf8(own_executable()), std::nullopt}))
            << c.expected;
    }
}

// Another program's window: its process's path comes from that process, not from ours.
TEST_F(Win32ForegroundWindow, NotepadReportsTitlePathAndName) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    wchar_t command[] = L"notepad.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WaitForInputIdle(process.hProcess, 10000);

    ActiveWindowInfo seen;
    for (int i = 0; i < 200 && seen.app_name != "notepad"; ++i) {
        pump_for(50);
        seen = get_active_window_info().value();
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    EXPECT_EQ(seen.app_name, "notepad");
    EXPECT_EQ(seen.browser_url, std::nullopt);
    EXPECT_NE(seen.window_title.find("Notepad"), std::string::npos) << seen.window_title;
    // The Win32 form with a drive letter, ending in the executable's own name.
    ASSERT_GE(seen.process_path.size(), 3u);
    EXPECT_EQ(seen.process_path.substr(1, 2), ":\\") << seen.process_path;
    EXPECT_TRUE(seen.process_path.ends_with("\\notepad.exe")) << seen.process_path;
}

// The host's main thread is a single-threaded apartment, which refuses the multithreaded one.
// The lookup must therefore work from its own thread; under wine UI Automation is not
// registered, so it gets as far as creating the automation object and ends with nothing.
TEST_F(Win32ForegroundWindow, AddressLookupJoinsTheMultithreadedApartmentOnItsOwnThread) {
    OwnWindow& window = *window_;
    ASSERT_NE(window.get(), nullptr);

    bool apartment_from_sta = true;
    std::thread sta([&] {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        apartment_from_sta = make_uia_address_bar_lookup(window.get())->enter_multithreaded_apartment();
        CoUninitialize();
    });
    sta.join();
    EXPECT_FALSE(apartment_from_sta) << "an STA thread cannot join the MTA";

    bool apartment = false, automation = true;
    std::thread fresh([&] {
        auto lookup = make_uia_address_bar_lookup(window.get());
        apartment = lookup->enter_multithreaded_apartment();
        automation = lookup->create_automation();
    });
    fresh.join();
    EXPECT_TRUE(apartment);
    EXPECT_FALSE(automation) << "UI Automation is registered here: this test expects wine";

    // From the STA main thread of a host, the whole read simply gives nothing.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    EXPECT_EQ(read_browser_address(window.get()), std::nullopt);
    CoUninitialize();
}

}  // namespace
}  // namespace marivane
