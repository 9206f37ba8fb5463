#pragma once
// The desktop's layout as the capture sees it: which monitor rectangles are usable, the canvas
// that holds them all, and the composition of the monitors' pictures into that canvas. The
// rectangles come from the system and are checked here: all arithmetic is 64-bit, empty or
// inverted rectangles are left out, and a canvas beyond the limits below is refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "captured_frame.h"
#include "capture_platform.h"

namespace marivane {

// Limits of the composed desktop: each side, and the bytes of its B G R x canvas (256 MiB, so
// eight 4K monitors fit; the PNG conversion needs another three quarters of that).
inline constexpr std::int64_t kMaxDesktopSide = 16384;
inline constexpr std::uint64_t kMaxDesktopBytes = std::uint64_t{256} << 20;

// A rectangle with content: right > left, bottom > top, and no side beyond kMaxDesktopSide.
bool usable_rect(const DesktopRect& rect);

// The smallest rectangle holding every usable one; none when there is none. Fails with
// kDesktopTooLargeText when it is wider or taller than kMaxDesktopSide or its canvas would take
// more than kMaxDesktopBytes.
Result<std::optional<DesktopRect>> desktop_bounds(const std::vector<DesktopRect>& rects);

// One monitor's part of the canvas: `area` of the desktop, taken from `frame`, whose top-left
// pixel sits at (`frame_left`, `frame_top`) of the desktop.
struct DesktopPiece {
    DesktopRect area;
    const CapturedFrame* frame = nullptr;
    std::int32_t frame_left = 0;
    std::int32_t frame_top = 0;
};

// A canvas of `bounds` (checked by desktop_bounds), black where no piece lands, with each piece
// copied in, in order (a later piece covers an earlier one where they overlap). Only the part of
// a piece inside its area, its frame's rows and columns and the canvas is copied.
CapturedFrame compose_desktop(const DesktopRect& bounds, const std::vector<DesktopPiece>& pieces);

// The index of the primary monitor's entry, else 0 (the system lists the primary first).
template <class List, class IsPrimary>
std::size_t primary_index(const List& list, IsPrimary is_primary) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (is_primary(list[i])) return i;
    return 0;
}

// The diagnostic line for a layout seen for the first time after another one.
std::string layout_changed_line(const std::vector<MonitorArea>& monitors);

}  // namespace marivane
