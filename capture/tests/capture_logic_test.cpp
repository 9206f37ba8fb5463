// The capturer's portable rules against a scripted platform: display order, opening messages,
// the thread slot's life cycle, the choice between duplication and GDI, the attempt loop, the
// lock and the unchanged-screen answer.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "base/poisoned_lock.h"
#include "../capture_path.h"
#include "../capture_pipeline.h"
#include "../raw_frame.h"
#include "../capture_texts.h"
#include "../capturer_slot.h"
#include "../display_enumeration.h"
#include "../frame_acquisition.h"
#include "../desktop_layout.h"
#include "fake_capture_platform.h"

namespace marivane {
namespace {

using testing::AdapterLayout;
using testing::FakeCapturePlatform;
using testing::FakeGrab;
using Ids = std::vector<std::pair<unsigned, unsigned>>;

// The default of 32 bytes is one frame of 4 x 2 pixels at four bytes each, the size the tests
// expect from the fake's default display. A caller passes another n to script a frame that is too
// short.
std::vector<std::uint8_t> pixels(std::uint8_t value, std::size_t n = 4 * 2 * 4) { return std::vector<std::uint8_t>(n, value); }

// The expected lists fit a count of empty reads in a row, where running past an adapter's last
// output is one too. With {true}, {}, {true} the end of adapter 0 is the first empty read and the
// empty adapter 1 the second, so adapter 2 is never asked for. With {}, {true, true} the outputs
// of adapter 1 come after a single empty read, so the walk goes on to ask for adapter 2.
// adapters_asked pins this stopping point, which the list of displays alone would not show.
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
            // The inner scope destroys the list of displays before displays_alive is read below.
            // adapters_alive is checked while the displays still exist, to show that they outlive
            // their adapters.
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
    // Codes without a kind of their own, such as 0x80004001 and 0x80004005, fall back to "other
    // error". These texts end up in messages and log lines that later tests compare word for word,
    // so a changed text breaks those too.
    for (const auto& c : cases) EXPECT_EQ(kind_text(kind_from_hresult(c.hresult)), c.text) << std::hex << c.hresult;
    // WouldBlock means that there is nothing new rather than a failure, and no code in the table
    // leads to it, so its text is checked directly.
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
        // The logger turns any line into a test failure: an opening that fails reports through the
        // returned message alone. Platform and slot are new for each case, so no capturer or
        // script carries over to the next.
        CapturerSlot slot([](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
        auto outcome = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<OpeningFailed>(outcome)) << c.name;
        EXPECT_EQ(std::get<OpeningFailed>(outcome).message, c.message) << c.name;
        EXPECT_FALSE(slot.holds_capturer()) << c.name;
        // Displays found before the failure must be let go as well, as in the "denied" case, where
        // the enumeration succeeded and only the capturer could not be made.
        EXPECT_EQ(platform.counters.displays_alive, 0) << c.name;
    }
}

TEST(CapturerSlot, CapturesTheFirstDisplayAndReleasesTheOthers) {
    FakeCapturePlatform platform;
    // Adapter 0 has no outputs, so the first display is output 0 of adapter 1, and the other two
    // are surplus. displays_alive has to be 0 while the slot still holds its capturer: a capturer
    // may not depend on the display object it was made from.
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
    // The script is used up one grab per take: a frame, a lost connection, another frame. The take
    // that meets the failure only drops the capturer and answers NoFrameYet; the rebuilding is
    // left to the take after it, which is why no capturer is alive in between.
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
    // Still one line: opening a capturer again on the same path is silent, and only the loss is
    // logged.
    EXPECT_EQ(lines.size(), 1u);
}

TEST(CapturerSlot, NothingNewHandsOutTheHeldFrameOrNoFrameYet) {
    // No frame ever delivered: no frame yet, nothing logged, the capturer stays.
    {
        FakeCapturePlatform platform;
        CapturerSlot slot([](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
        // With no creation frame and no scripted grab the fake has nothing to deliver. Two takes
        // are made to show that the empty answer does not cost the capturer, since the count of
        // created ones stays at 1.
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
        // An equal serial tells callers that the picture is the one they have already seen.
        // run_capture_raw relies on it to answer "unchanged", so a new serial for an unchanged
        // screen would cause needless work, and an old serial for a changed one would hide the
        // change.
        EXPECT_EQ(std::get<ThreadFrame>(second).serial, std::get<ThreadFrame>(first).serial);
        EXPECT_FALSE(std::get<ThreadFrame>(second).fresh);

        platform.grabs = {FakeGrab::frame(pixels(3))};
        auto changed = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(changed));
        EXPECT_TRUE(std::get<ThreadFrame>(changed).fresh);
        EXPECT_NE(std::get<ThreadFrame>(changed).serial, std::get<ThreadFrame>(first).serial);
        EXPECT_EQ(std::get<ThreadFrame>(changed).frame->bytes, pixels(3));
        // The first outcome still holds its reference here, so the new pixels must have gone to
        // another buffer. Callers keep frames without copying them, and LivePicture compares
        // against one.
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
        // One result per opening: the first two are refused with the code under test, and 0 lets
        // the third duplicate. The two sources have different creation frames, 0x11 for GDI and
        // 0x22 for duplication, so the bytes alone tell which one served a take.
        platform.duplication_results = {c.hresult, c.hresult, 0};
        platform.creation_frame = pixels(0x22);
        platform.fallback.creation_frame = pixels(0x11);
        const auto lost = FakeGrab::failure(CaptureErrorKind::ConnectionReset);
        const auto same = FakeGrab::failure(CaptureErrorKind::WouldBlock);
        // Two lives of the GDI capturer, two grabs each: "same" leaves its creation frame as the
        // answer, and "lost" makes the following take drop it. The five takes below therefore give
        // 0x11, nothing, 0x11, nothing and 0x22.
        platform.fallback.grabs = {same, lost, same, lost};
        std::vector<std::string> lines;
        CapturerSlot slot([&](std::string_view line) { lines.emplace_back(line); });
        // Gives no bytes for an outcome without a frame, so that a wrong outcome shows as a failed
        // comparison instead of an exception from std::get.
        auto bytes_of = [](const TakeOutcome& outcome) {
            return std::holds_alternative<ThreadFrame>(outcome) ? std::get<ThreadFrame>(outcome).frame->bytes
                                                                : std::vector<std::uint8_t>{};
        };

        auto on_gdi = slot.take(platform);
        EXPECT_EQ(bytes_of(on_gdi), pixels(0x11)) << c.hresult;
        if (std::holds_alternative<ThreadFrame>(on_gdi)) {
            EXPECT_EQ(std::get<ThreadFrame>(on_gdi).frame->width, 4u);
        }
        EXPECT_EQ(slot.path(), CapturePath::Gdi);
        EXPECT_TRUE(std::holds_alternative<NoFrameYet>(slot.take(platform))) << "the GDI capturer is lost";
        EXPECT_EQ(bytes_of(slot.take(platform)), pixels(0x11)) << "duplication refused again: GDI again";
        EXPECT_TRUE(std::holds_alternative<NoFrameYet>(slot.take(platform)));
        EXPECT_EQ(bytes_of(slot.take(platform)), pixels(0x22)) << "duplication works again";
        EXPECT_EQ(slot.path(), CapturePath::Duplication);

        const std::string invalid = std::string(kCapturerInvalidLine) + "connection reset";
        // Four lines for five takes. The second opening on GDI adds none, because the path is the
        // same as before; a path is announced when it changes. The two losses in between are each
        // logged.
        EXPECT_EQ(lines, (std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + c.kind, invalid, invalid,
                                                   std::string(kCapturingWithDuplicationLine)}))
            << std::hex << c.hresult;
        // Three openings in all, of which the first two ended on the fallback. Each of those asked
        // for the area afresh, hence two equal rectangles below.
        EXPECT_EQ(platform.counters.fallbacks_created, 2);
        EXPECT_EQ(platform.counters.capturers_created, 3);
        EXPECT_EQ(platform.fallback_areas, (std::vector<DesktopRect>{platform.rect, platform.rect}))
            << "the fallback copies the display's own rectangle";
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
        // The fallback is given a frame it could deliver, so if it were used for one of the first
        // four codes, the take would succeed and the test would notice.
        platform.fallback.creation_frame = pixels(0x11);
        CapturerSlot slot([](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
        auto outcome = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<OpeningFailed>(outcome)) << std::hex << c.hresult;
        EXPECT_EQ(std::get<OpeningFailed>(outcome).message, c.message);
        EXPECT_FALSE(slot.holds_capturer());
        EXPECT_EQ(platform.counters.fallbacks_created, 0);
        // The path stays at its starting value: a fallback that was tried and failed does not
        // count as the path in use, and nothing is logged about it.
        EXPECT_EQ(slot.path(), CapturePath::Duplication);
    }
}

// Pixels that say where they came from: B = the source's id, G and R = the column and row inside
// the source's frame, A = 0xAA. Uncovered canvas pixels are all zero.
std::vector<std::uint8_t> tagged(std::uint8_t id, int width, int height, std::size_t pitch = 0) {
    // A pitch of 0 stands for rows without padding. Otherwise the bytes past the pixels keep the
    // fill value 0x77, which matches no expected alpha, so padding copied by mistake shows up. In
    // tagged(2, 4, 6, 24) each row has 16 pixel bytes and 8 of padding, and pixel (1, 2) at offset
    // 2 * 24 + 4 = 52 holds 2, 1, 2, 0xAA.
    if (pitch == 0) pitch = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bytes(pitch * static_cast<std::size_t>(height), 0x77);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4];
            p[0] = id, p[1] = static_cast<std::uint8_t>(x), p[2] = static_cast<std::uint8_t>(y), p[3] = 0xAA;
        }
    return bytes;
}

// Right and bottom are exclusive, so two monitors that meet at x = 0 do not both claim that
// column.
bool inside(const DesktopRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Where a desktop pixel must come from: the last listed source whose area holds it.
struct Expected {
    // The part of the desktop this source may fill. A pixel is expected from it only when it lies
    // both here and in `frame`, which can be smaller than the area or reach beyond it.
    DesktopRect area;
    std::uint8_t id;
    DesktopRect frame;  // the source frame's place on the desktop (its rows and columns that exist)
};

// Compares a composed canvas of `bounds` with the rule above, pixel by pixel.
void expect_canvas(const CapturedFrame& canvas, const DesktopRect& bounds, const std::vector<Expected>& sources,
                   const std::string& what) {
    // The sizes are asserted first because the loop below indexes the bytes without checks; a
    // failed ASSERT leaves this helper before it gets there.
    ASSERT_EQ(canvas.width, static_cast<std::size_t>(bounds.right - bounds.left)) << what;
    ASSERT_EQ(canvas.height, static_cast<std::size_t>(bounds.bottom - bounds.top)) << what;
    ASSERT_EQ(canvas.bytes.size(), canvas.width * canvas.height * 4) << what;
    int wrong = 0;
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) {
            std::uint8_t want[4] = {0, 0, 0, 0};
            // No break: a later source overwrites what an earlier one set, which gives the rule
            // that the last one listed wins. If none matches, the pixel stays all zero, alpha
            // included.
            for (const Expected& e : sources)
                if (inside(e.area, x, y) && inside(e.frame, x, y))
                    want[0] = e.id, want[1] = static_cast<std::uint8_t>(x - e.frame.left),
                    want[2] = static_cast<std::uint8_t>(y - e.frame.top), want[3] = 0xAA;
            // The canvas has no padding and starts at the top left corner of the bounds. With
            // bounds (-4,-3)-(6,5) it is 10 wide, and desktop pixel (0, 0) is at (3 * 10 + 4) * 4
            // = 136.
            const std::uint8_t* got =
                &canvas.bytes[(static_cast<std::size_t>(y - bounds.top) * canvas.width + (x - bounds.left)) * 4];
            // The counter moves only on a mismatch, and the first three are printed; the rest are
            // just counted, so a wholly wrong canvas does not flood the output.
            if (std::memcmp(got, want, 4) != 0 && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") is " << int(got[0]) << "/" << int(got[1])
                              << "/" << int(got[2]) << "/" << int(got[3]) << ", want source " << int(want[0]);
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(DesktopLayout, BoundsHoldEveryUsableMonitorAndRefuseADesktopBeyondTheLimits) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::string too_large(kDesktopTooLargeText);
    // Two limits are probed. 8192 x 8192 at four bytes is exactly 2^28 bytes and passes, while one
    // more row fails although both sides are well under 16384. The other is the side length: 16000
    // + 1920 = 17920 is too wide. The cases at the ends of the coordinate range have a width of
    // 2^32 - 1, which does not fit 32 signed bits, so the extent has to be worked out in a wider
    // type. Having no usable monitor is no error but an empty result.
    const struct {
        const char* name;
        std::vector<DesktopRect> rects;
        std::optional<DesktopRect> bounds;
        std::string error;
    } cases[] = {
        {"one monitor", {{0, 0, 1920, 1080}}, DesktopRect{0, 0, 1920, 1080}, ""},
        {"left at a negative origin", {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}, DesktopRect{-1280, 0, 1920, 1080}, ""},
        {"above and to the right", {{0, 0, 1920, 1080}, {1920, -1440, 4480, 0}}, DesktopRect{0, -1440, 4480, 1080}, ""},
        {"overlapping (mirrored)", {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}, DesktopRect{0, 0, 1920, 1080}, ""},
        {"empty and inverted ones left out", {{5, 5, 5, 900}, {0, 0, 800, 600}, {900, 10, 100, 20}},
         DesktopRect{0, 0, 800, 600}, ""},
        {"nothing usable", {{0, 0, 0, 0}, {10, 10, -10, 20}}, std::nullopt, ""},
        {"no monitors", {}, std::nullopt, ""},
        {"exactly the byte limit", {{0, 0, 8192, 8192}}, DesktopRect{0, 0, 8192, 8192}, ""},
        {"one row more than the byte limit", {{0, 0, 8192, 8193}}, std::nullopt, too_large},
        {"wider than 16384", {{0, 0, 1920, 1080}, {16000, 0, 17920, 1080}}, std::nullopt, too_large},
        {"far apart on the negative side", {{0, 0, 100, 100}, {-20000, 0, -19900, 100}}, std::nullopt, too_large},
        {"a monitor of the whole coordinate range", {{kMin, kMin, kMax, kMax}}, std::nullopt, too_large},
        {"corners at both ends of the range", {{kMin, 0, kMin + 10, 10}, {kMax - 10, 0, kMax, 10}}, std::nullopt,
         too_large},
    };
    for (const auto& c : cases) {
        auto bounds = desktop_bounds(c.rects);
        ASSERT_EQ(bounds.ok(), c.error.empty()) << c.name;
        if (!bounds.ok()) {
            EXPECT_EQ(bounds.error(), c.error) << c.name;
            continue;
        }
        // The value is itself optional, so this also compares "no bounds" with the expected
        // nullopt.
        EXPECT_EQ(bounds.value(), c.bounds) << c.name;
    }
}

TEST(DesktopLayout, CompositionPlacesEachPieceAndLeavesUncoveredAreasBlack) {
    // A primary at the origin, a taller one to the left at a negative origin, one above.
    const DesktopRect primary{0, 0, 6, 4}, left{-4, -1, 0, 5}, above{2, -3, 5, -1};
    // The union is (-4,-3)-(6,5), a canvas of 10 x 8. The three monitors do not fill it: the
    // corner at (-4,-3), for one, belongs to none and has to stay zero.
    const DesktopRect bounds = *desktop_bounds({primary, left, above}).value();
    CapturedFrame a{tagged(1, 6, 4), 6, 4};
    // The frame is given no pitch, only its bytes and size: 144 bytes over 6 rows make 24 bytes a
    // row, 8 more than four pixels need. Taking width * 4 instead would shift each row after the
    // first.
    CapturedFrame b{tagged(2, 4, 6, 24), 4, 6};  // rows padded past width * 4
    CapturedFrame c{tagged(3, 3, 2), 3, 2};
    expect_canvas(compose_desktop(bounds, {{primary, &a, 0, 0}, {left, &b, -4, -1}, {above, &c, 2, -3}}), bounds,
                  {{primary, 1, primary}, {left, 2, left}, {above, 3, above}}, "three monitors");

    // A frame smaller than its area (fewer rows and columns than the monitor claims), a frame whose
    // width claims more than its pitch holds, and an area overlapping another (listed later, on top).
    CapturedFrame short_rows{tagged(4, 6, 2), 6, 2};
    // 32 bytes in 4 rows give a pitch of 8, room for two pixels, though the width says 4. Only
    // desktop columns 4 and 5 can be filled from it; reading on to the claimed width would take
    // pixels of the next row. That is why the expected frame below ends at x = 6.
    CapturedFrame narrow_pitch{tagged(5, 2, 4), 4, 4};  // width 4, but rows of 2 pixels
    const DesktopRect overlap{4, 2, 8, 6};
    const DesktopRect canvas{-4, -1, 8, 6};
    expect_canvas(compose_desktop(canvas, {{primary, &short_rows, 0, 0}, {overlap, &narrow_pitch, 4, 2}}), canvas,
                  {{primary, 4, {0, 0, 6, 2}}, {overlap, 5, {4, 2, 6, 6}}}, "short, narrow and overlapping frames");

    // Part of a shared copy: only the area is taken, not the rest of the frame.
    CapturedFrame shared{tagged(6, 10, 6), 10, 6};
    // The frame's origin is given apart from the area, so an area need not start at the frame's
    // first pixel. Desktop pixel (3, 1) comes from column 3 + 4 = 7 and row 1 + 1 = 2 of the
    // shared frame.
    expect_canvas(compose_desktop(canvas, {{left, &shared, -4, -1}, {{3, 1, 6, 3}, &shared, -4, -1}}), canvas,
                  {{left, 6, {-4, -1, 6, 5}}, {{3, 1, 6, 3}, 6, {-4, -1, 6, 5}}}, "areas of one shared copy");
}

// Two adapters, three outputs: the primary on adapter 1, one left of it at a negative origin on
// adapter 0, one above on adapter 0.
void three_outputs(FakeCapturePlatform& platform) {
    platform.layout = {{true, true}, {true}};
    // Each creation frame is as large as its rectangle, here 4 x 6 for (-4,-1)-(0,5), and has its
    // own id in the blue byte, so a composed canvas shows which output each pixel came from.
    // Together the three span (-4,-3)-(6,5).
    platform.outputs[{0, 0}] = {{-4, -1, 0, 5}, false, {tagged(1, 4, 6), {}}};
    platform.outputs[{0, 1}] = {{2, -3, 5, -1}, false, {tagged(2, 3, 2), {}}};
    platform.outputs[{1, 0}] = {{0, 0, 6, 4}, true, {tagged(3, 6, 4), {}}};
}

TEST(CapturerSlot, WholeDesktopComposesEveryOutputOfEveryAdapter) {
    FakeCapturePlatform platform;
    three_outputs(platform);
    CapturerSlot slot(CaptureScope::WholeDesktop, [](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
    auto first = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(first));
    const DesktopRect bounds{-4, -3, 6, 5};
    const std::vector<Expected> sources{{{-4, -1, 0, 5}, 1, {-4, -1, 0, 5}},
                                        {{2, -3, 5, -1}, 2, {2, -3, 5, -1}},
                                        {{0, 0, 6, 4}, 3, {0, 0, 6, 4}}};
    expect_canvas(*std::get<ThreadFrame>(first).frame, bounds, sources, "first screenshot");
    // One capturer per output stays alive for the next take, while the displays they were made
    // from are already gone.
    EXPECT_EQ(platform.counters.capturers_alive, 3);
    EXPECT_EQ(platform.counters.displays_alive, 0);

    // Nothing new anywhere: the same picture; one output changes: a new picture with that part new.
    auto same = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(same));
    EXPECT_EQ(std::get<ThreadFrame>(same).serial, std::get<ThreadFrame>(first).serial);
    EXPECT_FALSE(std::get<ThreadFrame>(same).fresh);
    // Only this output gets a new frame. The other two have nothing new, so their parts of the
    // next canvas must come from the frames they still hold.
    platform.outputs[{0, 1}].script.grabs = {FakeGrab::frame(tagged(9, 3, 2))};
    auto changed = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(changed));
    EXPECT_TRUE(std::get<ThreadFrame>(changed).fresh);
    auto now = sources;
    // Index 1 is the output above, the one given new pixels; the other two entries keep their ids,
    // so a part lost in the second composition would be reported.
    now[1].id = 9;
    expect_canvas(*std::get<ThreadFrame>(changed).frame, bounds, now, "after one output changed");
    expect_canvas(*std::get<ThreadFrame>(first).frame, bounds, sources, "a handed-out picture is never changed");

    // One output lost: every capturer goes, logged once, and all are opened again.
    std::vector<std::string> lines;
    // A second slot on the same platform opens its own three capturers. It gets a logger that
    // collects lines, since the first slot's logger fails on any line and a loss is expected here.
    CapturerSlot logged(CaptureScope::WholeDesktop, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(logged.take(platform)));
    platform.outputs[{1, 0}].script.grabs = {FakeGrab::failure(CaptureErrorKind::ConnectionReset)};
    EXPECT_TRUE(std::holds_alternative<NoFrameYet>(logged.take(platform)));
    EXPECT_EQ(lines, std::vector<std::string>{std::string(kCapturerInvalidLine) + "connection reset"});
    // Two of the three outputs were still fine, yet the slot ends up empty: the capturers of a
    // desktop are dropped together, so no canvas is put together from old and reopened ones.
    EXPECT_FALSE(logged.holds_capturer());
}

TEST(CapturerSlot, OutputsWithoutDuplicationShareOneFallbackCopy) {
    FakeCapturePlatform platform;
    three_outputs(platform);
    platform.outputs[{0, 0}].duplication_result = 0x80004001;  // E_NOTIMPL
    platform.outputs[{0, 1}].duplication_result = 0x887A0004;  // DXGI_ERROR_UNSUPPORTED
    // The copy covers both (-4,-3)-(5,5); the parts of it outside those two stay black.
    platform.fallback.creation_frame = tagged(7, 9, 8);
    std::vector<std::string> lines;
    CapturerSlot slot(CaptureScope::WholeDesktop, [&](std::string_view line) { lines.emplace_back(line); });
    auto shot = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(shot));
    // The union of the two refused rectangles, (-4,-1)-(0,5) and (2,-3)-(5,-1), is 9 x 8, the size
    // of the scripted copy. The duplicated primary lies partly inside it, so its pixels must come
    // from its own frame and not from the copy.
    EXPECT_EQ(platform.fallback_areas, (std::vector<DesktopRect>{{-4, -3, 5, 5}}));
    const DesktopRect copy{-4, -3, 5, 5};
    // Both copied outputs use the same frame origin (-4,-3) but fill only their own areas. Pixel
    // (2,-3) is column 6, row 0 of the copy; pixel (0,-3) is in the copy too but on no monitor, so
    // it stays zero.
    expect_canvas(*std::get<ThreadFrame>(shot).frame, {-4, -3, 6, 5},
                  {{{0, 0, 6, 4}, 3, {0, 0, 6, 4}}, {{-4, -1, 0, 5}, 7, copy}, {{2, -3, 5, -1}, 7, copy}},
                  "duplicated and copied outputs");
    EXPECT_EQ(slot.path(), CapturePath::Gdi);
    // One line although two outputs were refused for different reasons. It names the first
    // refusal, 0x80004001; the "connection refused" of the second one does not appear.
    EXPECT_EQ(lines, std::vector<std::string>{std::string(kCapturingWithGdiPrefix) + "other error"});
    EXPECT_EQ(platform.counters.fallbacks_created, 1);
}

TEST(CapturerSlot, PrimaryMonitorScopeCapturesThePrimaryOutputOnly) {
    FakeCapturePlatform platform;
    three_outputs(platform);
    CapturerSlot slot(CaptureScope::PrimaryMonitor, [](std::string_view line) { ADD_FAILURE() << "logged: " << line; });
    auto frame = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(frame));
    // The primary is on adapter 1 and comes last in the enumeration, so it is the primary flag
    // that decides here and not the order.
    EXPECT_EQ(platform.captured, (Ids{{1, 0}}));
    EXPECT_EQ(platform.counters.displays_alive, 0);
    EXPECT_EQ(std::get<ThreadFrame>(frame).frame->bytes, tagged(3, 6, 4));
    EXPECT_EQ(std::get<ThreadFrame>(frame).frame->width, 6u);

    // Where it cannot be duplicated, the fallback copies the primary's rectangle.
    FakeCapturePlatform refused;
    three_outputs(refused);
    refused.outputs[{1, 0}].duplication_result = 0x80004001;
    refused.fallback.creation_frame = tagged(8, 6, 4);
    // Ignores its lines: falling back to GDI writes one, which the failing logger used above would
    // count as an error.
    CapturerSlot gdi(CaptureScope::PrimaryMonitor, [](std::string_view) {});
    auto copied = gdi.take(refused);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(copied));
    EXPECT_EQ(refused.fallback_areas, (std::vector<DesktopRect>{{0, 0, 6, 4}}));
    EXPECT_EQ(std::get<ThreadFrame>(copied).frame->bytes, tagged(8, 6, 4));
}

TEST(CapturerSlot, ADesktopBeyondTheLimitsIsRefusedBeforeAnyCapturerIsMade) {
    FakeCapturePlatform platform;
    platform.layout = {{true, true}};
    platform.outputs[{0, 0}] = {{0, 0, 1920, 1080}, true, {}};
    // From -20000 to 1920 the desktop would be 21920 pixels wide, over the limit of 16384. Each
    // monitor alone would be fine, so the check has to look at the union, and before the first
    // capturer is made.
    platform.outputs[{0, 1}] = {{-20000, 0, -18080, 1080}, false, {}};
    CapturerSlot slot(CaptureScope::WholeDesktop, [](std::string_view) {});
    auto outcome = slot.take(platform);
    ASSERT_TRUE(std::holds_alternative<OpeningFailed>(outcome));
    EXPECT_EQ(std::get<OpeningFailed>(outcome).message, kDesktopTooLargeText);
    EXPECT_EQ(platform.counters.capturers_created, 0);
    EXPECT_EQ(platform.counters.displays_alive, 0);
}

TEST(CapturerSlot, ALayoutChangeBetweenCapturesIsFollowedAndLoggedOnce) {
    FakeCapturePlatform platform;
    three_outputs(platform);
    auto layout_of = [&] {
        std::vector<MonitorArea> list;
        // The list follows the key order of the outputs: {0, 0}, {0, 1}, {1, 0}. The erase further
        // down counts on this when it removes index 1, the monitor above.
        for (const auto& [id, output] : platform.outputs) list.push_back({output.rect, output.primary});
        return list;
    };
    platform.monitor_list = layout_of();
    LayoutWatch watch;
    std::vector<std::string> lines;
    auto log = [&](std::string_view line) { lines.emplace_back(line); };
    // Both slots share one watch and one log. That is what lets a change be written once while
    // each slot still follows it on its own next take.
    CapturerSlot desktop(CaptureScope::WholeDesktop, log, &watch);
    CapturerSlot live(CaptureScope::PrimaryMonitor, log, &watch);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(desktop.take(platform)));
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(live.take(platform)));
    EXPECT_TRUE(lines.empty()) << "the first layout is no change";

    // The monitor above is unplugged and the left one becomes primary: the old capturers are not
    // grabbed again (their next grab would fail loudly), and the line is written once for both slots.
    platform.outputs[{0, 1}].script.grabs = {FakeGrab::failure(CaptureErrorKind::Other)};
    // The second output of adapter 0 is now one the enumeration cannot use, so reopening finds
    // only outputs {0, 0} and {1, 0}. Layout, primary flags and monitor list are changed together
    // because the slot reads both the list and the outputs.
    platform.layout = {{true, false}, {true}};
    platform.outputs[{0, 0}].primary = true;
    platform.outputs[{1, 0}].primary = false;
    platform.monitor_list = layout_of();
    platform.monitor_list->erase(platform.monitor_list->begin() + 1);
    auto shot = desktop.take(platform);
    auto frame = live.take(platform);
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(shot));
    ASSERT_TRUE(std::holds_alternative<ThreadFrame>(frame));
    expect_canvas(*std::get<ThreadFrame>(shot).frame, {-4, -1, 6, 5},
                  {{{-4, -1, 0, 5}, 1, {-4, -1, 0, 5}}, {{0, 0, 6, 4}, 3, {0, 0, 6, 4}}}, "after the change");
    EXPECT_EQ(std::get<ThreadFrame>(frame).frame->bytes, tagged(1, 4, 6)) << "the new primary";
    EXPECT_EQ(lines, std::vector<std::string>{"[ScreenCapture] Display layout changed: 2 monitors: 4x6 at (-4,-1) "
                                              "primary, 6x4 at (0,0)"});
    // The scripted failure is still waiting. Had the slot grabbed from its old capturers before
    // looking at the layout, it would have used this up and logged a loss instead.
    EXPECT_EQ((platform.outputs[{0, 1}].script.grabs.size()), 1u) << "the unplugged output was not read again";
    // Two for the desktop slot, which now covers two monitors, and one for the live slot; the
    // capturers of the old layout are gone.
    EXPECT_EQ(platform.counters.capturers_alive, 3);
}

TEST(CapturerSlot, EachThreadOwnsACapturerThatEndsWithIt) {
    FakeCapturePlatform platform;
    platform.creation_frame = pixels(5);
    auto capture_on_new_thread = [&] {
        std::thread([&] {
            auto outcome = take_thread_frame(platform);
            EXPECT_TRUE(std::holds_alternative<ThreadFrame>(outcome));
            // Without this second take the test could not tell one capturer per thread from one
            // per call: four takes on two threads must give a count of 2.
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
        // Records the pause instead of sleeping, so forty attempts take no real time. The returned
        // function points at this object, which must therefore outlive it and stay where it is.
        return [this](std::chrono::milliseconds p) { pauses.push_back(p); };
    }
};

TEST(FrameAcquisition, WaitsUpToFortyAttemptsEightMillisecondsApart) {
    const struct {
        int frame_at;  // attempt that finds a frame; -1: none
        // A pause follows each attempt without a frame, the last one included. A frame on attempt
        // 39, the fortieth, comes after 39 pauses, while a run without any makes 40 attempts and
        // 40 pauses, 320 ms in all.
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
        // try_lock would fail if acquire_frame had kept the lock on either way out, with a frame
        // or on timeout. It is unlocked again because a lock must not be destroyed while held.
        EXPECT_TRUE(lock.try_lock()) << "the lock is released";
        lock.unlock();
    }
}

TEST(FrameAcquisition, OpeningErrorEndsTheCallAtOnce) {
    CaptureLock lock;
    SleepLog log;
    int attempts = 0;
    // An opening error is final for the call, unlike NoFrameYet: one attempt, no pause, and the
    // message reaches the caller unchanged.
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
    // Two rounds, to show that reporting the broken lock does not mend it. The attempt count of 0
    // shows that the capture code is not entered again once it has thrown under the lock.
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
        // A new context for each call, as it only refers to the parts. What has to last between
        // calls, such as the held frame and the cached encodings, lives in the fixture's members.
        const CaptureContext context{lock, [this] { return slot.take(platform); }, sleeps.sleeper(), writer, cache};
        return run_capture_png(context, settings);
    }

    FakeCapturePlatform platform;
    std::vector<std::string> lines;
    // Declared after platform and lines and so destroyed before them: its logger writes to lines,
    // and its capturers are counted by the platform.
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
    // No pause in four calls. The held frame answers at once, where waiting for a new one on a
    // still screen would have run into the timeout.
    EXPECT_TRUE(sleeps.pauses.empty());

    auto shot = capture(EncoderSettings::Screenshot);
    ASSERT_TRUE(shot.ok());
    // Each kind of encoding remembers the serial of the frame it was made from. Equal serials mean
    // that the screenshot used the frame already held and did not wait for another.
    EXPECT_EQ(cache.serial[0], cache.serial[1]) << "both encodings come from the one held frame";

    platform.grabs = {FakeGrab::frame(pixels(0x80))};
    auto changed = capture();
    ASSERT_TRUE(changed.ok());
    EXPECT_NE(changed.value(), first.value());
}

TEST_F(CapturePipeline, ACallerHoldingEachFrameUntilTheNextGetsTwoBuffersInTurn) {
    // As the live view's picture does: each frame is kept until the next one has been taken.
    platform.creation_frame = pixels(1);
    std::shared_ptr<const CapturedFrame> held;
    {
        // The scope ends the outcome's own reference, so `held` is the test's only one. A leftover
        // reference would keep the first buffer busy and force a third.
        auto first = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(first));
        held = std::get<ThreadFrame>(first).frame;
    }
    // Collects the address of each buffer handed out. The frame for value 2 needs a second buffer
    // while the first is held; once that is held instead, the first is free for value 3, and so
    // on, so six more frames add just one address.
    std::set<const CapturedFrame*> buffers{held.get()};
    for (std::uint8_t value = 2; value < 8; ++value) {
        platform.grabs = {FakeGrab::frame(pixels(value))};
        auto next = slot.take(platform);
        ASSERT_TRUE(std::holds_alternative<ThreadFrame>(next));
        const auto& frame = std::get<ThreadFrame>(next).frame;
        EXPECT_NE(frame.get(), held.get()) << "a held frame is never refilled";
        EXPECT_EQ(frame->bytes, pixels(value));
        EXPECT_EQ(held->bytes, pixels(value - 1)) << "the held frame keeps its pixels";
        buffers.insert(frame.get());
        // Replaced only now, after the next frame has been taken, which is the moment at which
        // LivePicture lets go of its old frame too.
        held = frame;
    }
    EXPECT_EQ(buffers.size(), 2u);
}

TEST_F(CapturePipeline, AccessLostMidCallIsLoggedAndRebuiltWithinTheCall) {
    platform.creation_frame = pixels(1);
    ASSERT_TRUE(capture().ok());
    platform.grabs = {FakeGrab::failure(CaptureErrorKind::ConnectionReset)};
    auto result = capture();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(lines, std::vector<std::string>{std::string(kCapturerInvalidLine) + "connection reset"});
    // One pause: the first attempt meets the loss and gives no frame, and the second opens a new
    // capturer whose creation frame answers. The caller sees a slower call and no error.
    EXPECT_EQ(sleeps.pauses.size(), 1u);
    EXPECT_EQ(platform.counters.capturers_created, 2);
}

TEST_F(CapturePipeline, ScreenThatNeverDeliveredTimesOutAndKeepsTheCapturer) {
    auto result = capture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kFrameTimeoutText);
    EXPECT_EQ(sleeps.pauses.size(), 40u);
    // A timeout is not a fault of the capturer, so it is kept and no loss is logged.
    EXPECT_TRUE(slot.holds_capturer());
    EXPECT_TRUE(lines.empty());
}

TEST_F(CapturePipeline, ShortFrameFailsAndTheCapturerSurvives) {
    // 20 bytes over 2 rows leave 10 bytes a row, while four pixels need 16. The error concerns
    // this one frame, so the next take goes on with the same capturer and its full frame.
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
    // The default box is far larger than the 4 x 2 screen, and pictures are never enlarged, so the
    // planes keep the screen's size and can be checked by hand.
    Result<RawFrameReply> raw(std::optional<std::uint32_t> since = std::nullopt, PictureSize box = {1280, 720}) {
        const CaptureContext context{lock, [this] { return slot.take(platform); }, sleeps.sleeper(), writer, cache, &scaler};
        return run_capture_raw(context, picture, pool, box, since);
    }
    static std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
        // The last byte is widened before the shift: as a plain int, a value of 0x80 or more moved
        // by 24 would run into the sign bit.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
    }

    FrameScaler scaler;
    LivePicture picture;
    RawBufferPool pool;
};

TEST_F(RawCapture, HeaderAndPlanesThenUnchangedUntilTheScreenChanges) {
    platform.creation_frame = pixels(0xFF);  // white
    auto first = raw();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value().bytes);
    const auto& bytes = *first.value().bytes;
    // 16 header bytes, 8 of Y, and one row of 2 bytes for each of U and V, since chroma has half
    // the rows and half the columns: 28 in all.
    ASSERT_EQ(bytes.size(), kRawHeaderBytes + 4 * 2 + 2 * 2);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "I420");
    EXPECT_EQ(u32(bytes, 4), 4u);
    EXPECT_EQ(u32(bytes, 8), 2u);
    // White is 235 and not 255 because the picture uses the limited video range, where black is
    // 16. Grey tones have both chroma values at the midpoint, 128.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + kRawHeaderBytes, bytes.end()),
              (std::vector<std::uint8_t>{235, 235, 235, 235, 235, 235, 235, 235, 128, 128, 128, 128}));
    const std::uint32_t serial = u32(bytes, 12);

    // The page names what it has: nothing is made for it while the screen stays the same.
    for (int call = 0; call < 3; ++call) {
        auto same = raw(serial);
        ASSERT_TRUE(same.ok());
        // An empty reply means "unchanged". It is a success and not an error, so ok() is checked
        // apart from the bytes.
        EXPECT_FALSE(same.value().bytes);
    }
    EXPECT_TRUE(sleeps.pauses.empty());
    // A page without that frame (a new track, another serial) gets the picture again.
    auto again = raw(serial + 1);
    ASSERT_TRUE(again.ok() && again.value().bytes);
    // The same serial as before: the picture was sent again, not made from a new frame.
    EXPECT_EQ(u32(*again.value().bytes, 12), serial);

    // The page has that frame: the new one comes as an update of it (the one band, black).
    platform.grabs = {FakeGrab::frame(pixels(0))};
    auto changed = raw(serial);
    ASSERT_TRUE(changed.ok() && changed.value().bytes);
    const auto& update = *changed.value().bytes;
    EXPECT_EQ(std::string(update.begin(), update.begin() + 4), "I42D");
    EXPECT_NE(u32(update, 12), serial);
    EXPECT_EQ(u32(update, 16), serial);
    // 24 header bytes, 8 for the one band entry, then 8 of Y and 4 of chroma, 44 in all. The
    // picture has only 2 rows, so its single band is {0, 2} rather than a full 16.
    ASSERT_EQ(update.size(), kRawUpdateHeaderBytes + 8 + 4 * 2 + 2 * 2);
    EXPECT_EQ(u32(update, 24), 0u);
    EXPECT_EQ(u32(update, 28), 2u);
    EXPECT_EQ(update[kRawUpdateHeaderBytes + 8], 16) << "black";
}

// Applies an update reply to a page's copy of the picture, as the format says; false when the
// reply does not fit it.
bool apply_update(const std::vector<std::uint8_t>& reply, std::vector<std::uint8_t>& planes, PictureSize size) {
    auto u32 = [&](std::size_t at) { return reply[at] | reply[at + 1] << 8 | reply[at + 2] << 16 | std::uint32_t{reply[at + 3]} << 24; };
    // The length is tested first, since the tag and the header fields below are read without
    // further checks.
    if (reply.size() < kRawUpdateHeaderBytes || std::string(reply.begin(), reply.begin() + 4) != "I42D") return false;
    if (u32(4) != size.width || u32(8) != size.height) return false;
    const I420Layout layout = i420_layout(size);
    const std::size_t bands = u32(20);
    // The rows of all bands start after the last band entry, so the entries are read at their own
    // offsets while `data` moves through the rows.
    std::size_t data = kRawUpdateHeaderBytes + 8 * bands;
    for (std::size_t i = 0; i < bands; ++i) {
        const std::size_t first = u32(kRawUpdateHeaderBytes + 8 * i), rows = u32(kRawUpdateHeaderBytes + 8 * i + 4);
        // An odd start or count would split a pair of rows that share one chroma row, and the
        // halving below would lose it.
        if (first % 2 || rows % 2 || first + rows > size.height) return false;
        auto take = [&](std::size_t offset, std::size_t stride, std::size_t row, std::size_t count) {
            std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(data), count * stride, planes.begin() + static_cast<std::ptrdiff_t>(offset + row * stride));
            data += count * stride;
        };
        take(0, layout.y_stride, first, rows);
        take(layout.u_offset, layout.chroma_stride, first / 2, rows / 2);
        take(layout.v_offset, layout.chroma_stride, first / 2, rows / 2);
    }
    // The reply must be used up exactly; bytes left over would mean that sender and receiver
    // disagree on the layout.
    return data == reply.size();
}

// A screen of 120 x 90 shown as 80 x 60 (the ratio of 1920 x 1080 to 1280 x 720): a change
// sends only the bands of picture rows made from the changed screen rows, and the page's copy
// with them applied is the whole picture of the new screen.
TEST_F(RawCapture, UpdateCarriesTheChangedBandsAndMakesTheWholeNewPicture) {
    const PictureSize box{80, 60};
    platform.rect = {0, 0, 120, 90};
    // A fixed seed gives the same screen on each run. Random pixels make neighbouring rows differ,
    // so a band written to the wrong place would not pass unnoticed.
    std::mt19937 random(5);
    std::vector<std::uint8_t> screen(120 * 90 * 4);
    for (auto& b : screen) b = static_cast<std::uint8_t>(random());
    platform.creation_frame = screen;
    auto first = raw(std::nullopt, box);
    ASSERT_TRUE(first.ok() && first.value().bytes) << (first.ok() ? "" : first.error());
    std::vector<std::uint8_t> page(first.value().bytes->begin() + kRawHeaderBytes, first.value().bytes->end());
    const std::uint32_t first_serial = u32(*first.value().bytes, 12);

    struct Case {
        std::vector<std::uint32_t> screen_rows;  // rows given one new pixel each
        // Screen row 40 goes into picture rows 26 and 27, both in the band 16-31. Rows 20 and 30
        // reach picture rows 13 and 20, in two bands that touch, hence {0, 32}. Row 89 ends up in
        // picture row 59, and the band from 48 has only 12 rows because the picture ends at 60.
        std::vector<RawBand> bands;
    };
    // Picture row r is made from screen rows 1.5 r .. 1.5 r + 1.5: bands that touch are sent
    // as one, and the last screen row changes the last picture row.
    const std::vector<Case> cases = {
        {{40}, {{16, 16}}},
        {{20, 30}, {{0, 32}}},
        {{2, 89}, {{0, 16}, {48, 12}}},
        {{}, {}},  // a new frame with the same pixels: an update of no band
    };
    std::uint32_t have = first_serial;
    for (const Case& c : cases) {
        // Flips the blue byte of column 7. XOR with 0xFF changes any value, so the row is sure to
        // differ. The screen is not reset, so the changes add up over the cases as they would on a
        // real one.
        for (std::uint32_t row : c.screen_rows) screen[(row * 120 + 7) * 4] ^= 0xFF;
        platform.grabs = {FakeGrab::frame(screen)};
        auto update = raw(have, box);
        ASSERT_TRUE(update.ok() && update.value().bytes);
        const auto& reply = *update.value().bytes;
        EXPECT_EQ(u32(reply, 16), have) << "the picture it updates";
        ASSERT_EQ(u32(reply, 20), c.bands.size());
        for (std::size_t i = 0; i < c.bands.size(); ++i)
            EXPECT_EQ((RawBand{u32(reply, 24 + 8 * i), u32(reply, 28 + 8 * i)}), c.bands[i]) << "band " << i;
        ASSERT_TRUE(apply_update(reply, page, box));
        // The page now has this picture and names it in the next call. Otherwise `since` would no
        // longer match the previous serial, and a whole picture would come.
        have = u32(reply, 12);

        // A separate scaler makes the whole picture in one pass, as the reference. The page was
        // pieced together from bands, so equality shows that scaling bands alone gives the same
        // bytes as scaling everything.
        FrameScaler fresh;
        std::vector<std::uint8_t> whole(i420_layout(box).bytes);
        fresh.scale_i420(screen.data(), screen.size(), 120 * 4, 120, 90, box, whole.data());
        ASSERT_EQ(page, whole) << "after the update of rows " << ::testing::PrintToString(c.screen_rows);
    }

    // A page that missed an update (it names an older picture) gets the whole picture.
    auto whole = raw(first_serial, box);
    ASSERT_TRUE(whole.ok() && whole.value().bytes);
    EXPECT_EQ(std::string(whole.value().bytes->begin(), whole.value().bytes->begin() + 4), "I420");
    EXPECT_EQ(std::vector<std::uint8_t>(whole.value().bytes->begin() + kRawHeaderBytes, whole.value().bytes->end()), page);
    // Another picture size starts over with a whole picture.
    platform.grabs = {FakeGrab::frame(screen)};
    // The same pixels are scripted again above only to get a new serial. Without that, `have`
    // would still name the current frame, and the call would be answered "unchanged" whatever the
    // box.
    auto resized = raw(have, {40, 30});
    ASSERT_TRUE(resized.ok() && resized.value().bytes);
    EXPECT_EQ(std::string(resized.value().bytes->begin(), resized.value().bytes->begin() + 4), "I420");
}

TEST_F(RawCapture, AfterAReleaseTheCapturerIsNewAndThePictureWhole) {
    platform.creation_frame = pixels(0xFF);
    auto first = raw();
    ASSERT_TRUE(first.ok() && first.value().bytes);
    const std::uint32_t serial = u32(*first.value().bytes, 12);
    // Clearing the picture also drops its reference to the last frame. With the pool emptied and
    // the slot released, nothing made for the old view is left for the next one.
    picture.clear();
    pool.clear();
    slot.release();
    EXPECT_FALSE(slot.holds_capturer());
    EXPECT_EQ(pool.kept(), 0u);

    auto next = raw(serial);
    // Also requires the new capturer's frame to have a serial other than the one named; an equal
    // one would be answered without bytes and leave the page on its old picture.
    ASSERT_TRUE(next.ok() && next.value().bytes);
    EXPECT_EQ(std::string(next.value().bytes->begin(), next.value().bytes->begin() + 4), "I420");
    EXPECT_EQ(platform.counters.capturers_created, 2);
}

TEST_F(RawCapture, PictureSidesAreEvenAndFitTheBox) {
    EXPECT_EQ(raw_picture_size(1920, 1080, {1280, 720}), (PictureSize{1280, 720}));
    // The height decides: 720 / 1024 = 0.703125, and 1280 times that is 900. The next case fits
    // the box unscaled and only loses its odd row and column.
    EXPECT_EQ(raw_picture_size(1280, 1024, {1280, 720}), (PictureSize{900, 720}));
    EXPECT_EQ(raw_picture_size(1001, 601, {1280, 720}), (PictureSize{1000, 600}));
    EXPECT_EQ(raw_picture_size(4000, 3, {1280, 720}), (PictureSize{1280, 2}));
    EXPECT_EQ(raw_picture_size(1, 600, {1280, 720}), std::nullopt);
    platform.creation_frame = pixels(9);
    // The scale is 0.5, which gives 2 x 1, and the height is then raised to 2. The picture may
    // thus be larger than a box with a side below 2.
    auto boxed = raw(std::nullopt, {2, 1});
    ASSERT_TRUE(boxed.ok() && boxed.value().bytes);
    EXPECT_EQ(u32(*boxed.value().bytes, 4), 2u);
    EXPECT_EQ(u32(*boxed.value().bytes, 8), 2u);
}

TEST_F(RawCapture, PoolReusesOnlyReleasedBuffersAndKeepsAFew) {
    platform.creation_frame = pixels(1);
    auto held = raw();
    ASSERT_TRUE(held.ok());
    // A plain pointer, so that comparing addresses does not add a reference; the pool judges by
    // the reference count whether a buffer is free.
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
    // `released` gave up its reference at the end of the scope, so the pool holds that buffer
    // alone and hands it out again instead of making a third.
    EXPECT_EQ(reused.value().bytes.get(), released_buffer);

    std::vector<RawBytes> all_held;
    // Nine more replies are kept on top of the two still held, eleven buffers at once. Each is
    // usable, but the pool remembers six; the others are freed when their holders let go.
    for (std::size_t i = 0; i < kRawPoolBuffers + 3; ++i) all_held.push_back(raw().value().bytes);
    EXPECT_EQ(pool.kept(), kRawPoolBuffers);
}

}  // namespace
}  // namespace marivane
