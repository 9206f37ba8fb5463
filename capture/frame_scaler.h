#pragma once
// Shrinks a captured BGRA frame with an area-averaging (box) filter: every output pixel is the
// mean of the source area it covers, so text stays legible at non-integer ratios (1920 -> 1280).
// Separable, fixed-point, with inner loops over whole rows that the compiler vectorises.
#include <cstdint>
#include <vector>

#include "scaled_size.h"

namespace marivane {

// One axis' filter: for each output index, the first source index and its weights
// (summing to kScaleOne).
struct BoxTaps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::uint16_t> weights;  // max_count entries per output index
    std::uint32_t max_count = 0;
};

inline constexpr std::uint32_t kScaleOne = 1u << 12;

BoxTaps box_taps(std::uint32_t source, std::uint32_t target);

class FrameScaler {
public:
    // `bgra`: `height` rows of `pitch` bytes; rows whose last pixel lacks its fourth byte are
    // allowed (the caller has checked that each pixel's colour bytes exist). Writes size.width *
    // size.height packed RGB pixels to a buffer kept until the next call. `size` is never
    // larger than the source.
    const std::vector<std::uint8_t>& scale(const std::uint8_t* bgra, std::size_t length, std::size_t pitch,
                                           std::uint32_t width, std::uint32_t height, PictureSize size);

private:
    void filter_row(const std::uint8_t* bgra, std::uint32_t* out) const;

    BoxTaps columns_;
    BoxTaps rows_;
    std::uint32_t source_width_ = 0, source_height_ = 0;
    PictureSize size_;
    std::vector<std::uint32_t> lines_;     // max_count horizontally filtered rows, a ring by source row
    std::vector<std::int64_t> line_rows_;  // which source row each ring slot holds
    std::vector<std::uint8_t> padded_;     // a source row whose last pixel lacks its fourth byte
    std::vector<std::uint32_t> sum_;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace marivane
