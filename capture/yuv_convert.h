#pragma once
// R G B x rows to I420 planes, with the matrix and range the web engine's own screen capture
// uses (BT.601, limited range: Y 16..235, U and V 16..240), so a picture sent either way shows
// the same colours at the viewer. Integer arithmetic with 8 fractional bits, rounded; each
// chroma sample is made from the rounded mean of its 2 x 2 pixels (the last column or row
// repeats when a side is odd).
#include <cstddef>
#include <cstdint>

#include "scaled_size.h"

namespace marivane {

// Where the planes of an I420 picture of a size lie in one buffer: Y (width x height), then U,
// then V (each ceil(width / 2) x ceil(height / 2)), rows packed without gaps.
struct I420Layout {
    std::size_t y_stride = 0;
    std::size_t chroma_stride = 0;
    std::size_t chroma_rows = 0;
    std::size_t u_offset = 0;
    std::size_t v_offset = 0;
    std::size_t bytes = 0;
};

I420Layout i420_layout(PictureSize size);

// One pixel's values.
std::uint8_t luma_of(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint8_t blue_difference_of(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint8_t red_difference_of(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// `pixels` R G B x pixels to as many Y values.
void rgbx_to_luma_row(const std::uint8_t* rgbx, std::uint8_t* y, std::size_t pixels);
// Two rows of `pixels` R G B x pixels to ceil(pixels / 2) U and V values.
void rgbx_to_chroma_row(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* u, std::uint8_t* v,
                        std::size_t pixels);

}  // namespace marivane
