// The capturer's portable rules against a scripted platform: display order, opening messages,
// the thread slot's life cycle, the choice between duplication and GDI, the attempt loop, the
// lock and the unchanged-screen answer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "base/poisoned_lock.h"
#include "../capture_path.h"
#include "../capture_pipeline.h"
#include "../raw_frame.h"
#include "../capture_texts.h"
#include "../capturer_slot.h"
#include "../display_enumeration.h"
#include "../frame_acquisition.h"
#include "../monitor_layout.h"
#include "fake_capture_platform.h"

namespace marivane {
namespace {

using testing::AdapterLayout;
using testing::FakeCapturePlatform;
using testing::FakeGrab;
using Ids = std::vector<std::pair<unsigned, unsigned>>;

std::vector<std::uint8_t> pixels(std::uint8_t value, std::size_t n = 4 * 2 * 4) { return std::vector<std::uint8_t>(n, value); }

TEST(DisplayEnumeration, ListsAdapterThenOutputAndStopsAfterTwoEmptyReads) {
    const struct {
        const char* name;
        AdapterLayout layout;
        Ids expected;
        std::vector<unsigned> adapters_asked;
    } cases[] = {
        {"outputs of two adapters in order", {{true, true}, {true}}, {{0, 0}, {0, 1}, {1, 0}}, {0, 1, 2}},
        {"adapter 0 without outputs", {{}, {true, true}}, {{1, 0}, {1, 1}}, {0, 1, 2}},
        {"two empty adapters hide a third", {{}, {}, {true}}, {}, {0, 1}},
        {"an empty adapter ends the list", {{true}, {}, {true}}, {{0, 0}}, {0, 1}},
        {"an output that is not version 1 exhausts its adapter", {{true, false, true}, {true}}, {{0, 0}, {1, 0}}, {0, 1, 2}},
        {"no adapter at all", {}, {}, {0}},
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform;
        platform.layout = c.layout;
        {
            auto displays = enumerate_displays(platform);
            ASSERT_TRUE(displays.ok()) << c.name;
            Ids ids;
            for (const auto& d : displays.value()) {
                auto* fake = static_cast<testing::FakeDisplay*>(d.get());
                ids.emplace_back(fake->adapter, fake->output);
            }
            EXPECT_EQ(ids, c.expected) << c.name;
            EXPECT_EQ(platform.counters.adapters_asked, c.adapters_asked) << c.name;
            EXPECT_EQ(platform.counters.adapters_alive, 0) << c.name << ": the enumeration keeps no adapter";
        }
        EXPECT_EQ(platform.counters.displays_alive, 0) << c.name;
    }
}

TEST(CaptureErrorKinds, MapResultCodesToTheirTexts) {
    const struct {
        std::uint32_t hresult;
        const char* text;
    } cases[] = {
        {0x887A0026, "connection reset"},      {0x887A0027, "timed out"},
        {0x887A0001, "invalid data"},          {0x80070005, "permission denied"},
        {0x887A0004, "connection refused"},    {0x887A0022, "operation interrupted"},
        {0x887A0028, "connection aborted"},    {0x80004001, "other error"},
        {0x80004005, "other error"},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_text(kind_from_hresult(c.hresult)), c.text) << std::hex << c.hresult;
    EXPECT_EQ(kind_text(CaptureErrorKind::WouldBlock), "operation would block");
}

TEST(CapturerSlot, OpeningFailuresGiveTheirMessagesAndLeaveTheSlotEmpty) {
    const struct {
        const char* name;
        AdapterLayout layout;
        std::optional<CaptureErrorKind> factory_failure;
        std::optional<CaptureErrorKind> creation_failure;
        std::string message;
    } cases[] = {
        {"factory", {{true}}, CaptureErrorKind::Other, {}, "Failed to get displays: other error"},
        {"no outputs", {{}, {}}, {}, {}, "No displays found"},
        {"denied", {{true}}, {}, CaptureErrorKind::PermissionDenied, "Failed to create capturer: permission denied"},
        {"not available", {{true}}, {}, CaptureErrorKind::OperationInterrupted,
         "Failed to create capturer: operation interrupted"},
        {"device not created", {{true}}, {}, CaptureErrorKind::Other, "Failed to create capturer: other error"},
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform;
        platform.layout = c.layout;
        platform.factory_failure = c.factory_failure;
        platform.creation_failure = c.creation_failure;
        CapturerSlot slot([](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
        auto outcome = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<OpeningFailed>(outcome)) << c.name;
        EXPECT_EQ(std::get<OpeningFailed>(outcome).message, c.message) << c.name;
        EXPECT_FALSE(slot.holds_capturer()) << c.name;
        EXPECT_EQ(platform.counters.displays_alive, 0) << c.name;
    }
}

TEST(CapturerSlot, CapturesTheFirstDisplayAndReleasesTheOthers) {
    FakeCapturePlatform platform;
    platform.layout = {{}, {true, true}, {true}};
    platform.grabs = {FakeGrab::frame(pixels(7))};
    CapturerSlot slot;
    auto outcome = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(outcome));
    EXPECT_EQ(platform.captured, (Ids{{1, 0}}));
    EXPECT_EQ(platform.counters.displays_alive, 0);
    const auto& frame = *std::get<ThreadFrame>(outcome).frame;
    EXPECT_EQ(frame.bytes, pixels(7));
    EXPECT_EQ(frame.width, 4u);
    EXPECT_EQ(frame.height, 2u);
}

TEST(CapturerSlot, GrabFailureDropsTheCapturerOnceAndTheNextTakeRebuildsIt) {
    FakeCapturePlatform platform;
    platform.grabs = {FakeGrab::frame(pixels(1)), FakeGrab::failure(CaptureErrorKind::ConnectionReset),
                      FakeGrab::frame(pixels(2))};
    std::vector<std::string> lines;
    CapturerSlot slot([&](std::string_view line) { lines.emplace_back(line); });

    auto first = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(first));
    EXPECT_TRUE(std::holds_alternative<NoFrameYet>(slot.take(platform)));
    EXPECT_EQ(lines, std::vector<std::string>{"[ScreenCapture] Capturer became invalid, recreating: connection reset"});
    EXPECT_EQ(platform.counters.capturers_alive, 0);

    auto again = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(again));
    EXPECT_EQ(std::get<ThreadFrame>(again).frame->bytes, pixels(2));
    EXPECT_EQ(platform.counters.capturers_created, 2);
    EXPECT_EQ(lines.size(), 1u);
}

TEST(CapturerSlot, NothingNewHandsOutTheHeldFrameOrNoFrameYet) {
    // No frame ever delivered: no frame yet, nothing logged, the capturer stays.
    {
        FakeCapturePlatform platform;
        CapturerSlot slot([](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
        EXPECT_TRUE(std::holds_alternative<NoFrameYet>(slot.take(platform)));
        EXPECT_TRUE(std::holds_alternative<NoFrameYet>(slot.take(platform)));
        EXPECT_EQ(platform.counters.capturers_created, 1);
    }
    // The frame loaded at creation counts as the current screen, and stays so while nothing changes.
    {
        FakeCapturePlatform platform;
        platform.creation_frame = pixels(9);
        CapturerSlot slot;
        auto first = slot.take(platform);
        auto second = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(first));
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(second));
        EXPECT_EQ(std::get<ThreadFrame>(first).frame->bytes, pixels(9));
        EXPECT_EQ(std::get<ThreadFrame>(second).serial, std::get<ThreadFrame>(first).serial);
        EXPECT_FALSE(std::get<ThreadFrame>(second).fresh);

        platform.grabs = {FakeGrab::frame(pixels(3))};
        auto changed = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(changed));
        EXPECT_TRUE(std::get<ThreadFrame>(changed).fresh);
        EXPECT_NE(std::get<ThreadFrame>(changed).serial, std::get<ThreadFrame>(first).serial);
        EXPECT_EQ(std::get<ThreadFrame>(changed).frame->bytes, pixels(3));
        EXPECT_EQ(std::get<ThreadFrame>(first).frame->bytes, pixels(9)) << "a handed-out frame is never changed";
    }
}

// DuplicateOutput's refusals that leave GDI as the way to see the screen, as the platform reports them.
TEST(CapturePath, UnavailableDuplicationFallsBackToGdiUntilARecreatedCapturerCanDuplicate) {
    const struct {
        std::uint32_t hresult;
        const char* kind;
    } cases[] = {
        {0x80004001, "other error"},            // E_NOTIMPL
        {0x887A0004, "connection refused"},     // DXGI_ERROR_UNSUPPORTED
        {0x887A0022, "operation interrupted"},  // DXGI_ERROR_NOT_CURRENTLY_AVAILABLE
        {0x80070005, "permission denied"},      // E_ACCESSDENIED
        {0x887A0028, "connection aborted"},     // DXGI_ERROR_SESSION_DISCONNECTED
        {0x80070057, "other error"},            // E_INVALIDARG: device not on the output's adapter
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform;
        platform.duplication_results = {c.hresult, c.hresult, 0};
        platform.creation_frame = pixels(0x22);
        platform.fallback_rect = {0, 0, 2, 2};
        platform.fallback.creation_frame = pixels(0x11, 2 * 2 * 4);
        const auto lost = FakeGrab::failure(CaptureErrorKind::ConnectionReset);
        const auto same = FakeGrab::failure(CaptureErrorKind::WouldBlock);
        platform.fallback.grabs = {same, lost, same, lost};
        std::vector<std::string> lines;
        CapturerSlot slot([&](std::string_view line) { lines.emplace_back(line); });
        auto bytes_of = [](const TakeOutcome& outcome) {
            return std::holds_alternative<ThreadFrame>(outcome) ? std::get<ThreadFrame>(outcome).frame->bytes
                                                                : std::vector<std::uint8_t>{};
        };

        auto on_gdi = slot.take(platform);
        EXPECT_EQ(bytes_of(on_gdi), pixels(0x11, 16)) << c.hresult;
        if (std::holds_alternative<ThreadFrame>(on_gdi)) {
            EXPECT_EQ(std::get<ThreadFrame>(on_gdi).frame->width, 2u);
        }
        EXPECT_EQ(slot.path(), CapturePath::Gdi);
        EXPECT_TRUE(std::holds_alternative<NoFrameYet>(slot.take(platform))) << "the GDI capturer is lost";
        EXPECT_EQ(bytes_of(slot.take(platform)), pixels(0x11, 16)) << "duplication refused again: GDI again";
        EXPECT_TRUE(std::holds_alternative<NoFrameYet>(slot.take(platform)));
        EXPECT_EQ(bytes_of(slot.take(platform)), pixels(0x22)) << "duplication works again";
        EXPECT_EQ(slot.path(), CapturePath::Duplication);

        const std::string invalid = std::string(kCapturerInvalidLine) + "connection reset";
        EXPECT_EQ(lines, (std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + c.kind, invalid, invalid,
                                                   std::string(kCapturingWithDuplicationLine)}))
            << std::hex << c.hresult;
        EXPECT_EQ(platform.counters.fallbacks_created, 2);
        EXPECT_EQ(platform.counters.capturers_created, 3);
    }
}

TEST(CapturePath, OtherDuplicationFailuresAndAFailedFallbackEndTheOpening) {
    const struct {
        std::uint32_t hresult;
        std::optional<CaptureErrorKind> fallback_failure;
        const char* message;
    } cases[] = {
        {0x887A0026, {}, "Failed to create capturer: connection reset"},  // DXGI_ERROR_ACCESS_LOST
        {0x80004005, {}, "Failed to create capturer: other error"},       // E_FAIL
        {0x8007000E, {}, "Failed to create capturer: other error"},       // E_OUTOFMEMORY
        {0x887A0005, {}, "Failed to create capturer: other error"},       // DXGI_ERROR_DEVICE_REMOVED
        // Duplication unavailable and GDI unusable too: the duplication's refusal is reported.
        {0x80070005, CaptureErrorKind::PermissionDenied, "Failed to create capturer: permission denied"},
        {0x80004001, CaptureErrorKind::Other, "Failed to create capturer: other error"},
    };
    for (const auto& c : cases) {
        FakeCapturePlatform platform;
        platform.duplication_results = {c.hresult};
        platform.fallback_failure = c.fallback_failure;
        platform.fallback.creation_frame = pixels(0x11);
        CapturerSlot slot([](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
        auto outcome = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<OpeningFailed>(outcome)) << std::hex << c.hresult;
        EXPECT_EQ(std::get<OpeningFailed>(outcome).message, c.message);
        EXPECT_FALSE(slot.holds_capturer());
        EXPECT_EQ(platform.counters.fallbacks_created, 0);
        EXPECT_EQ(slot.path(), CapturePath::Duplication);
    }
}

TEST(MonitorLayout, GdiCopiesThePrimaryMonitorWhereverTheOthersAre) {
    const DesktopRect full_hd{0, 0, 1920, 1080};
    const struct {
        const char* name;
        std::vector<MonitorArea> monitors;
        std::optional<DesktopRect> expected;
    } cases[] = {
        {"one monitor", {{full_hd, true}}, full_hd},
        {"a monitor to the left, listed first", {{{-1280, 0, 0, 1024}, false}, {full_hd, true}}, full_hd},
        {"a monitor above and overhanging", {{{-320, -1440, 2240, 0}, false}, {full_hd, true}}, full_hd},
        {"left and below", {{{-1920, 200, 0, 1280}, false}, {full_hd, true}, {{1920, 0, 3200, 1024}, false}}, full_hd},
        {"primary away from the origin", {{{-800, 0, 0, 600}, false}, {{100, 50, 1124, 818}, true}},
         DesktopRect{100, 50, 1124, 818}},
        {"no primary", {{full_hd, false}}, std::nullopt},
        {"empty primary", {{{0, 0, 0, 1080}, true}}, std::nullopt},
        {"no monitors", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rect = primary_monitor_rect(c.monitors);
        ASSERT_EQ(rect.has_value(), c.expected.has_value()) << c.name;
        if (!rect) continue;
        EXPECT_EQ(rect->left, c.expected->left) << c.name;
        EXPECT_EQ(rect->top, c.expected->top) << c.name;
        EXPECT_EQ(rect->right, c.expected->right) << c.name;
        EXPECT_EQ(rect->bottom, c.expected->bottom) << c.name;
    }
}

TEST(CapturerSlot, EachThreadOwnsACapturerThatEndsWithIt) {
    FakeCapturePlatform platform;
    platform.creation_frame = pixels(5);
    auto capture_on_new_thread = [&] {
        std::thread([&] {
            auto outcome = take_thread_frame(platform);
            EXPECT_TRUE(std::holds_alternative<ThreadFrame>(outcome));
            take_thread_frame(platform);  // the same capturer again
        }).join();
    };
    capture_on_new_thread();
    capture_on_new_thread();
    EXPECT_EQ(platform.counters.capturers_created, 2);
    EXPECT_EQ(platform.counters.capturers_alive, 0);
}

struct SleepLog {
    std::vector<std::chrono::milliseconds> pauses;
    Sleeper sleeper() {
        return [this](std::chrono::milliseconds p) { pauses.push_back(p); };
    }
};

TEST(FrameAcquisition, WaitsUpToFortyAttemptsEightMillisecondsApart) {
    const struct {
        int frame_at;  // attempt that finds a frame; -1: none
        std::size_t sleeps;
        bool ok;
    } cases[] = {{0, 0, true}, {1, 1, true}, {39, 39, true}, {-1, 40, false}};
    for (const auto& c : cases) {
        CaptureLock lock;
        SleepLog log;
        int attempts = 0;
        auto result = acquire_frame(
            lock,
            [&]() -> TakeOutcome {
                const int attempt = attempts++;
                if (attempt == c.frame_at) return ThreadFrame{std::make_shared<CapturedFrame>(), 1, true};
                return NoFrameYet{};
            },
            log.sleeper());
        EXPECT_EQ(result.ok(), c.ok) << c.frame_at;
        if (!c.ok) {
            EXPECT_EQ(result.error(), kFrameTimeoutText);
        }
        EXPECT_EQ(attempts, c.frame_at < 0 ? 40 : c.frame_at + 1);
        EXPECT_EQ(log.pauses, std::vector<std::chrono::milliseconds>(c.sleeps, std::chrono::milliseconds(8)));
        EXPECT_TRUE(lock.try_lock()) << "the lock is released";
        lock.unlock();
    }
}

TEST(FrameAcquisition, OpeningErrorEndsTheCallAtOnce) {
    CaptureLock lock;
    SleepLog log;
    int attempts = 0;
    auto result = acquire_frame(
        lock, [&]() -> TakeOutcome { return ++attempts, OpeningFailed{"No displays found"}; }, log.sleeper());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "No displays found");
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(log.pauses.empty());
}

TEST(FrameAcquisition, FaultInsideMarksTheLockBrokenForGood) {
    CaptureLock lock;
    SleepLog log;
    EXPECT_THROW(acquire_frame(lock, []() -> TakeOutcome { throw std::runtime_error("fault"); }, log.sleeper()),
                 std::runtime_error);
    EXPECT_TRUE(lock.poisoned());
    for (int i = 0; i < 2; ++i) {
        int attempts = 0;
        auto result = acquire_frame(lock, [&]() -> TakeOutcome { return ++attempts, NoFrameYet{}; }, log.sleeper());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), std::string(kFailedToLockCapturePrefix) + kPoisonedLockText);
        EXPECT_EQ(attempts, 0);
    }
}

// The whole command against the fake: what a caller sees across calls.
class CapturePipeline : public ::testing::Test {
protected:
    Result<std::vector<std::uint8_t>> capture(EncoderSettings settings = EncoderSettings::LiveFrame) {
        const CaptureContext context{lock, [this] { return slot.take(platform); }, sleeps.sleeper(), writer, cache};
        return run_capture_png(context, settings);
    }

    FakeCapturePlatform platform;
    std::vector<std::string> lines;
    CapturerSlot slot{[this](std::string_view line) { lines.emplace_back(line); }};
    CaptureLock lock;
    SleepLog sleeps;
    PngWriter writer;
    EncodingCache cache;
};

TEST_F(CapturePipeline, UnchangedScreenIsAnsweredAtOnceWithTheCurrentPicture) {
    platform.creation_frame = pixels(0x40);
    auto first = capture();
    ASSERT_TRUE(first.ok()) << first.error();
    for (int call = 0; call < 3; ++call) {
        auto again = capture();
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again.value(), first.value());
    }
    EXPECT_TRUE(sleeps.pauses.empty());

    auto shot = capture(EncoderSettings::Screenshot);
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(cache.serial[0], cache.serial[1]) << "both encodings come from the one held frame";

    platform.grabs = {FakeGrab::frame(pixels(0x80))};
    auto changed = capture();
    ASSERT_TRUE(changed.ok());
    EXPECT_NE(changed.value(), first.value());
}

TEST_F(CapturePipeline, AccessLostMidCallIsLoggedAndRebuiltWithinTheCall) {
    platform.creation_frame = pixels(1);
    ASSERT_TRUE(capture().ok());
    platform.grabs = {FakeGrab::failure(CaptureErrorKind::ConnectionReset)};
    auto result = capture();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(lines, std::vector<std::string>{std::string(kCapturerInvalidLine) + "connection reset"});
    EXPECT_EQ(sleeps.pauses.size(), 1u);
    EXPECT_EQ(platform.counters.capturers_created, 2);
}

TEST_F(CapturePipeline, ScreenThatNeverDeliveredTimesOutAndKeepsTheCapturer) {
    auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kFrameTimeoutText);
    EXPECT_EQ(sleeps.pauses.size(), 40u);
    EXPECT_TRUE(slot.holds_capturer());
    EXPECT_TRUE(lines.empty());
}

TEST_F(CapturePipeline, ShortFrameFailsAndTheCapturerSurvives) {
    platform.grabs = {FakeGrab::frame(pixels(3, 20)), FakeGrab::frame(pixels(3))};
    auto short_frame = capture();
    ASSERT_FALSE(short_frame.ok());
    EXPECT_EQ(short_frame.error(), kFrameEndedText);
    EXPECT_TRUE(capture().ok());
    EXPECT_EQ(platform.counters.capturers_created, 1);
}

// The raw live frame against the fake (a 4 x 2 display): the header, the "unchanged" answer
// and the buffer pool.
class RawCapture : public CapturePipeline {
protected:
    Result<RawFrameReply> raw(std::optional<std::uint32_t> since = std::nullopt, PictureSize box = {1280, 720}) {
        const CaptureContext context{lock, [this] { return slot.take(platform); }, sleeps.sleeper(), writer, cache, &scaler};
        return run_capture_raw(context, pool, box, since);
    }
    static std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
    }

    FrameScaler scaler;
    RawBufferPool pool;
};

TEST_F(RawCapture, HeaderAndPlanesThenUnchangedUntilTheScreenChanges) {
    platform.creation_frame = pixels(0xFF);  // white
    auto first = raw();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value().bytes);
    const auto& bytes = *first.value().bytes;
    ASSERT_EQ(bytes.size(), kRawHeaderBytes + 4 * 2 + 2 * 2);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "I420");
    EXPECT_EQ(u32(bytes, 4), 4u);
    EXPECT_EQ(u32(bytes, 8), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + kRawHeaderBytes, bytes.end()),
              (std::vector<std::uint8_t>{235, 235, 235, 235, 235, 235, 235, 235, 128, 128, 128, 128}));
    const std::uint32_t serial = u32(bytes, 12);

    // The page names what it has: nothing is made for it while the screen stays the same.
    for (int call = 0; call < 3; ++call) {
        auto same = raw(serial);
        ASSERT_TRUE(same.ok());
        EXPECT_FALSE(same.value().bytes);
    }
    EXPECT_TRUE(sleeps.pauses.empty());
    // A page without that frame (a new track, another serial) gets the picture again.
    auto again = raw(serial + 1);
    ASSERT_TRUE(again.ok() && again.value().bytes);
    EXPECT_EQ(u32(*again.value().bytes, 12), serial);

    platform.grabs = {FakeGrab::frame(pixels(0))};
    auto changed = raw(serial);
    ASSERT_TRUE(changed.ok() && changed.value().bytes);
    EXPECT_NE(u32(*changed.value().bytes, 12), serial);
    EXPECT_EQ((*changed.value().bytes)[kRawHeaderBytes], 16) << "black";
}

TEST_F(RawCapture, PictureSidesAreEvenAndFitTheBox) {
    EXPECT_EQ(raw_picture_size(1920, 1080, {1280, 720}), (PictureSize{1280, 720}));
    EXPECT_EQ(raw_picture_size(1280, 1024, {1280, 720}), (PictureSize{900, 720}));
    EXPECT_EQ(raw_picture_size(1001, 601, {1280, 720}), (PictureSize{1000, 600}));
    EXPECT_EQ(raw_picture_size(4000, 3, {1280, 720}), (PictureSize{1280, 2}));
    EXPECT_EQ(raw_picture_size(1, 600, {1280, 720}), std::nullopt);
    platform.creation_frame = pixels(9);
    auto boxed = raw(std::nullopt, {2, 1});
    ASSERT_TRUE(boxed.ok() && boxed.value().bytes);
    EXPECT_EQ(u32(*boxed.value().bytes, 4), 2u);
    EXPECT_EQ(u32(*boxed.value().bytes, 8), 2u);
}

TEST_F(RawCapture, PoolReusesOnlyReleasedBuffersAndKeepsAFew) {
    platform.creation_frame = pixels(1);
    auto held = raw();
    ASSERT_TRUE(held.ok());
    const auto* held_buffer = held.value().bytes.get();
    const void* released_buffer = nullptr;
    {
        auto released = raw();
        ASSERT_TRUE(released.ok());
        EXPECT_NE(released.value().bytes.get(), held_buffer) << "a buffer still held is never written";
        released_buffer = released.value().bytes.get();
    }
    auto reused = raw();
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(reused.value().bytes.get(), released_buffer);

    std::vector<RawBytes> all_held;
    for (std::size_t i = 0; i < kRawPoolBuffers + 3; ++i) all_held.push_back(raw().value().bytes);
    EXPECT_EQ(pool.kept(), kRawPoolBuffers);
}

}  // namespace
}  // namespace marivane
