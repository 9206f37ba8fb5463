#include "scaled_size.h"

#include <algorithm>
#include <cmath>

namespace marivane {

PictureSize scaled_size(std::uint32_t width, std::uint32_t height, PictureSize box) {
    // Double arithmetic in the same order as the page's, so both sides agree to the pixel.
    const double scale = std::min({1.0, static_cast<double>(box.width) / width, static_cast<double>(box.height) / height});
    auto side = [scale](std::uint32_t n) {
        // std::round rounds halves away from zero: for positive sizes that is the page's rounding.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(n * scale)));
    };
    return {side(width), side(height)};
}

}  // namespace marivane
