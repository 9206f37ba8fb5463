#pragma once
// Test helper: the known picture painted on a monitor. Colour bars, a one-pixel checkerboard and
// gradients with hard steps: every pixel is known, neighbours differ sharply, and the seed
// changes all three parts.
#include <cstdint>

namespace marivane::testing {

inline std::uint32_t monitor_pattern_rgb(unsigned seed, int x, int y, int width, int height) {
    static constexpr std::uint32_t kBars[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                              0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    if (y < height / 4) return kBars[(x * 8 / width + seed) % 8];
    if (y < height / 2) return ((x + y + seed) & 1) ? 0xFFFFFF : 0x000000;
    const std::uint32_t red = static_cast<std::uint32_t>(x * 255 / width);
    const std::uint32_t green = (static_cast<std::uint32_t>(y) + seed * 37) & 0xFF;
    const std::uint32_t blue = ((x / 16 + y / 16 + static_cast<int>(seed)) % 2) ? 0xC0 : 0x10;
    return (red << 16) | (green << 8) | blue;
}

}  // namespace marivane::testing
