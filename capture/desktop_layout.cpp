#include "desktop_layout.h"

#include <algorithm>
#include <cstring>

#include "capture_texts.h"

namespace marivane {
namespace {

std::int64_t width_of(const DesktopRect& r) { return std::int64_t{r.right} - r.left; }
std::int64_t height_of(const DesktopRect& r) { return std::int64_t{r.bottom} - r.top; }

}  // namespace

bool usable_rect(const DesktopRect& rect) {
    const std::int64_t w = width_of(rect), h = height_of(rect);
    return w > 0 && h > 0 && w <= kMaxDesktopSide && h <= kMaxDesktopSide;
}

Result<std::optional<DesktopRect>> desktop_bounds(const std::vector<DesktopRect>& rects) {
    std::optional<DesktopRect> bounds;
    bool refused = false;
    for (const DesktopRect& r : rects) {
        if (!usable_rect(r)) {
            // A monitor larger than the limit is not an empty one: the desktop is too large.
            refused = refused || (width_of(r) > 0 && height_of(r) > 0);
            continue;
        }
        if (!bounds) {
            bounds = r;
            continue;
        }
        bounds->left = std::min(bounds->left, r.left);
        bounds->top = std::min(bounds->top, r.top);
        bounds->right = std::max(bounds->right, r.right);
        bounds->bottom = std::max(bounds->bottom, r.bottom);
    }
    if (refused) return Error{std::string(kDesktopTooLargeText)};
    if (!bounds) return std::optional<DesktopRect>{};
    const std::int64_t w = width_of(*bounds), h = height_of(*bounds);
    if (w > kMaxDesktopSide || h > kMaxDesktopSide || static_cast<std::uint64_t>(w * h * 4) > kMaxDesktopBytes)
        return Error{std::string(kDesktopTooLargeText)};
    return bounds;
}

CapturedFrame compose_desktop(const DesktopRect& bounds, const std::vector<DesktopPiece>& pieces) {
    CapturedFrame canvas;
    canvas.width = static_cast<std::size_t>(width_of(bounds));
    canvas.height = static_cast<std::size_t>(height_of(bounds));
    const std::size_t canvas_pitch = canvas.width * 4;
    canvas.bytes.assign(canvas_pitch * canvas.height, 0);
    for (const DesktopPiece& piece : pieces) {
        const CapturedFrame* frame = piece.frame;
        if (!frame || frame->height == 0 || frame->width == 0) continue;
        const std::size_t pitch = frame->bytes.size() / frame->height;
        // Columns a row really holds: never past the pitch, whatever the width claims.
        const std::int64_t frame_columns = static_cast<std::int64_t>(std::min(frame->width, pitch / 4));
        const std::int64_t frame_rows = static_cast<std::int64_t>(frame->height);
        const std::int64_t left = std::max({std::int64_t{piece.area.left}, std::int64_t{piece.frame_left},
                                            std::int64_t{bounds.left}});
        const std::int64_t top = std::max({std::int64_t{piece.area.top}, std::int64_t{piece.frame_top},
                                           std::int64_t{bounds.top}});
        const std::int64_t right = std::min({std::int64_t{piece.area.right}, piece.frame_left + frame_columns,
                                             std::int64_t{bounds.right}});
        const std::int64_t bottom = std::min({std::int64_t{piece.area.bottom}, piece.frame_top + frame_rows,
                                              std::int64_t{bounds.bottom}});
        if (right <= left || bottom <= top) continue;
        const std::size_t row_bytes = static_cast<std::size_t>(right - left) * 4;
        for (std::int64_t y = top; y < bottom; ++y) {
            const std::uint8_t* src = frame->bytes.data() + static_cast<std::size_t>(y - piece.frame_top) * pitch +
                                      static_cast<std::size_t>(left - piece.frame_left) * 4;
            std::uint8_t* dst = canvas.bytes.data() + static_cast<std::size_t>(y - bounds.top) * canvas_pitch +
                                static_cast<std::size_t>(left - bounds.left) * 4;
            std::memcpy(dst, src, row_bytes);
        }
    }
    return canvas;
}

std::string layout_changed_line(const std::vector<MonitorArea>& monitors) {
    std::string line(kLayoutChangedPrefix);
    line += std::to_string(monitors.size());
    line += monitors.size() == 1 ? " monitor" : " monitors";
    const char* separator = ": ";
    for (const MonitorArea& m : monitors) {
        line += separator;
        separator = ", ";
        line += std::to_string(width_of(m.rect)) + "x" + std::to_string(height_of(m.rect)) + " at (" +
                std::to_string(m.rect.left) + "," + std::to_string(m.rect.top) + ")";
        if (m.primary) line += " primary";
    }
    return line;
}

}  // namespace marivane
