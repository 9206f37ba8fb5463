#pragma once
// Shrinks a captured BGRA frame with an area-averaging (box) filter: every output pixel is the
// mean of the source area it covers, so text stays legible at non-integer ratios (1920 -> 1280).
// Separable and fixed-point: the horizontal pass keeps 7 fractional bits in 16-bit lanes, so
// both passes multiply-add two taps at a time (SSE2, which every x86-64 processor has); a plain
// loop with the same arithmetic covers the row ends and other processors, so results are equal
// on every path.
#include <cstdint>
#include <functional>
#include <vector>

#include "scaled_size.h"
#include "yuv_convert.h"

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

    // The same scaling, written as an I420 picture (BT.601, limited range: see yuv_convert.h)
    // of `size`, laid out as i420_layout(size) says, to `out`, which holds i420_layout(size).bytes.
    // Each output row is converted as it leaves the vertical pass; no RGB picture is kept.
    void scale_i420(const std::uint8_t* bgra, std::size_t length, std::size_t pitch, std::uint32_t width,
                    std::uint32_t height, PictureSize size, std::uint8_t* out);

    // scale_i420 for the output rows [first_row, end_row) only (first_row even; end_row even or
    // size.height); the rest of `out` is left as it is. The rows made are the same as in a
    // whole picture.
    void scale_i420_rows(const std::uint8_t* bgra, std::size_t length, std::size_t pitch, std::uint32_t width,
                         std::uint32_t height, PictureSize size, std::uint32_t first_row, std::uint32_t end_row,
                         std::uint8_t* out);

private:
    using RowSink = std::function<void(std::uint32_t y, const std::uint8_t* rgbx)>;
    // Runs both passes, handing each finished output row (size.width pixels of R G B x) to `sink`.
    // Only the output rows [first_row, end_row) are made.
    void scale_rows(const std::uint8_t* bgra, std::size_t length, std::size_t pitch, std::uint32_t width,
                    std::uint32_t height, PictureSize size, std::uint32_t first_row, std::uint32_t end_row,
                    const RowSink& sink);

    // Horizontally filters one source row (source_width_ pixels) into size_.width pixels of
    // (r, g, b, 0) 16-bit lanes.
    void filter_row(const std::uint8_t* bgra, std::int16_t* out) const;

    BoxTaps columns_;
    BoxTaps rows_;
    std::uint32_t source_width_ = 0, source_height_ = 0;
    PictureSize size_;
    std::vector<std::int16_t> lines_;      // max_count horizontally filtered rows, a ring by source row
    std::vector<std::int64_t> line_rows_;  // which source row each ring slot holds
    std::vector<std::uint8_t> padded_;     // a source row whose last pixel lacks its fourth byte
    std::vector<std::int32_t> sum_;
    std::vector<std::uint8_t> row_rgbx_;  // one output row, four bytes a pixel
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> upper_rgbx_;  // the upper row of a pair, for its chroma
};

}  // namespace marivane
