// Against the system's own GDI and DXGI (wine in CI, where DuplicateOutput is not implemented
// and the GDI path captures): the test covers the primary monitor with a window of its own
// painting and checks that the capture commands return exactly that picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/windows/tests/message_pump.h"
#include "../capture_path.h"
#include "../capture_pipeline.h"
#include "../capture_texts.h"
#include "../capturer_slot.h"
#include "painted_screen_win32.h"
#include "png_decode.h"

namespace marivane {
namespace {

using testing::decode_png;
using testing::PaintedScreen;

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Pure colour bars, a one-pixel checkerboard and gradients with hard steps: every pixel is
// known, neighbours differ sharply, and the seed changes all three parts.
std::uint32_t pattern_rgb(unsigned seed, int x, int y, int width, int height) {
    static constexpr std::uint32_t kBars[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                              0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    if (y < height / 4) return kBars[(x * 8 / width + seed) % 8];
    if (y < height / 2) return ((x + y + seed) & 1) ? 0xFFFFFF : 0x000000;
    const std::uint32_t red = static_cast<std::uint32_t>(x * 255 / width);
    const std::uint32_t green = (static_cast<std::uint32_t>(y) + seed * 37) & 0xFF;
    const std::uint32_t blue = ((x / 16 + y / 16 + static_cast<int>(seed)) % 2) ? 0xC0 : 0x10;
    return (red << 16) | (green << 8) | blue;
}

// The pattern over the whole screen, and the RGBA a capture of it must decode to.
struct Picture {
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> rgba;
};

Picture pattern(unsigned seed, int width, int height) {
    Picture p;
    p.rgb.reserve(static_cast<std::size_t>(width) * height);
    p.rgba.reserve(p.rgb.capacity() * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = pattern_rgb(seed, x, y, width, height);
            p.rgb.push_back(rgb);
            p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                         static_cast<std::uint8_t>(rgb), 255});
        }
    return p;
}

struct Invoked {
    DWORD status = 0;
    std::string out;
    std::string err;
};

// Runs marivane-invoke with one command while this thread keeps the painted window answering.
Invoked invoke(const wchar_t* command) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    CreatePipe(&out_read, &out_write, &inherit, 0);
    CreatePipe(&err_read, &err_write, &inherit, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line = std::wstring(L"\"") + MARIVANE_INVOKE_EXE + L"\" " + command;
    PROCESS_INFORMATION process{};
    Invoked result;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    auto drain = [](HANDLE pipe, std::string& into) {
        char buffer[1 << 16];
        DWORD n = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
    };
    std::thread out_reader(drain, out_read, std::ref(result.out));
    std::thread err_reader(drain, err_read, std::ref(result.err));
    if (started) {
        while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            pump_for(0);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        result.status = 0xFFFFFFFF;
    }
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

std::vector<std::string> capture_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(kCaptureLogTag, 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// One window for the suite: under wine, destroying a shown window takes about two seconds.
class ScreenPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        screen_ = new PaintedScreen;
    }
    static void TearDownTestSuite() {
        delete screen_;
        screen_ = nullptr;
    }

    void show(unsigned seed) {
        Picture picture = pattern(seed, screen_->width(), screen_->height());
        expected_rgba_ = std::move(picture.rgba);
        screen_->show(std::move(picture.rgb));
    }

    void expect_shows_picture(const std::vector<std::uint8_t>& png, const std::string& what) {
        auto decoded = decode_png(png);
        ASSERT_EQ(decoded.error, "") << what;
        EXPECT_EQ(decoded.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN))) << what;
        EXPECT_EQ(decoded.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))) << what;
        ASSERT_EQ(decoded.rgba.size(), expected_rgba_.size()) << what;
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < decoded.rgba.size(); i += 4)
            if (std::memcmp(&decoded.rgba[i], &expected_rgba_[i], 4) != 0 && differing++ == 0) first = i / 4;
        EXPECT_EQ(differing, 0u) << what << ": first differing pixel at x=" << first % screen_->width()
                                 << " y=" << first / screen_->width();
    }

    static inline PaintedScreen* screen_ = nullptr;
    std::vector<std::uint8_t> expected_rgba_;
};

// Each run of the tool is a new process: under wine it logs the switch to GDI once.
TEST_F(ScreenPicture, BothCommandsOfTheToolReturnThePaintedPicture) {
    show(1);
    for (const wchar_t* command : {L"capture_screenshot", L"capture_live_frame"}) {
        const std::string name = command == std::wstring(L"capture_screenshot") ? "capture_screenshot" : "capture_live_frame";
        const Invoked run = invoke(command);
        ASSERT_EQ(run.status, 0u) << name << ": " << run.out.substr(0, 200) << run.err;
        const auto bytes = nlohmann::json::parse(run.out).get<std::vector<std::uint8_t>>();
        expect_shows_picture(bytes, name);
        if (under_wine()) {
            EXPECT_EQ(capture_lines(run.err), std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + "other error"})
                << name;
        }
    }
}

TEST_F(ScreenPicture, UnchangedScreenIsAnsweredAtOnceAndChangesShowUp) {
    show(2);
    CaptureLock lock;
    std::vector<std::string> lines;
    CapturerSlot slot([&](std::string_view line) { lines.emplace_back(line); });
    PngWriter writer;
    EncodingCache cache;
    int pauses = 0;
    const CaptureContext context{lock, [&] { return slot.take(system_capture_platform()); },
                                 [&](std::chrono::milliseconds) { ++pauses; }, writer, cache};

    auto first = run_capture_png(context, EncoderSettings::LiveFrame);
    ASSERT_TRUE(first.ok()) << first.error();
    expect_shows_picture(first.value(), "first frame");
    for (int call = 0; call < 3; ++call) {
        auto again = run_capture_png(context, EncoderSettings::LiveFrame);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_TRUE(again.value() == first.value()) << "call " << call;
    }
    EXPECT_EQ(pauses, 0) << "an unchanged screen needs no attempt loop";
    // Nothing changed, so the frame handed out is the held one, not a new copy.
    for (int take = 0; take < 2; ++take) {
        auto outcome = slot.take(system_capture_platform());
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(outcome));
        EXPECT_FALSE(std::get<ThreadFrame>(outcome).fresh);
        EXPECT_EQ(std::get<ThreadFrame>(outcome).serial, cache.serial[1]);
    }

    show(3);
    auto changed = run_capture_png(context, EncoderSettings::Screenshot);
    ASSERT_TRUE(changed.ok()) << changed.error();
    expect_shows_picture(changed.value(), "after painting again");
    EXPECT_EQ(pauses, 0);
    if (under_wine()) {
        EXPECT_EQ(slot.path(), CapturePath::Gdi);
        EXPECT_EQ(lines, std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + "other error"})
            << "the path is logged once, when it changes";
    }
}

}  // namespace
}  // namespace marivane
