#pragma once
// The size of a frame shrunk to fit a box, aspect ratio kept, never enlarged. The page's live
// canvas uses the same rule, so a frame scaled here is drawn there 1:1.
#include <cstdint>

namespace marivane {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// Each side at least 1; rounding halves up, as the page rounds.
PictureSize scaled_size(std::uint32_t width, std::uint32_t height, PictureSize box);

}  // namespace marivane
