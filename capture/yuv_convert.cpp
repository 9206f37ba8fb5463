#include "yuv_convert.h"

namespace marivane {

I420Layout i420_layout(PictureSize size) {
    I420Layout layout;
    layout.y_stride = size.width;
    layout.chroma_stride = (std::size_t{size.width} + 1) / 2;
    layout.chroma_rows = (std::size_t{size.height} + 1) / 2;
    layout.u_offset = std::size_t{size.width} * size.height;
    layout.v_offset = layout.u_offset + layout.chroma_stride * layout.chroma_rows;
    layout.bytes = layout.v_offset + layout.chroma_stride * layout.chroma_rows;
    return layout;
}

// BT.601 limited range, times 256: Y = 16 + (65.738 R + 129.057 G + 25.064 B) / 256 and the
// colour differences around 128; 0x1080 and 0x8080 hold the offsets and the rounding half.
std::uint8_t luma_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((66 * r + 129 * g + 25 * b + 0x1080) >> 8);
}
std::uint8_t blue_difference_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((112 * b - 74 * g - 38 * r + 0x8080) >> 8);
}
std::uint8_t red_difference_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((112 * r - 94 * g - 18 * b + 0x8080) >> 8);
}

void rgbx_to_luma_row(const std::uint8_t* rgbx, std::uint8_t* y, std::size_t pixels) {
    for (std::size_t x = 0; x < pixels; ++x, rgbx += 4) y[x] = luma_of(rgbx[0], rgbx[1], rgbx[2]);
}

void rgbx_to_chroma_row(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* u, std::uint8_t* v,
                        std::size_t pixels) {
    for (std::size_t x = 0, c = 0; x < pixels; x += 2, ++c) {
        const std::size_t right = (x + 1 < pixels ? x + 1 : x) * 4;
        const std::size_t left = x * 4;
        auto mean = [&](int channel) {
            return static_cast<std::uint8_t>((upper[left + channel] + upper[right + channel] + lower[left + channel] +
                                              lower[right + channel] + 2) >>
                                             2);
        };
        const std::uint8_t r = mean(0), g = mean(1), b = mean(2);
        u[c] = blue_difference_of(r, g, b);
        v[c] = red_difference_of(r, g, b);
    }
}

}  // namespace marivane
