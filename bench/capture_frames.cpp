/*
 * Builds the benchmark's input frames as 4-byte BGRA pixels. The desktop is decoded from a stored
 * PNG, while the flat and photo-like frames are painted pixel by pixel on a Canvas. The photo
 * mixes two layers of value noise with per-pixel grain, all from fixed seeds, so repeated runs of
 * a build encode the same pixels.
 */
#include "capture_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include <png.h>

namespace marivane::bench {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Canvas {
    // Starts as zeros, alpha included; put() makes a pixel opaque when it paints it.
    CapturedFrame frame{std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 0), kWidth, kHeight};

    void put(int x, int y, std::uint32_t rgb) {
        // Points outside the canvas are ignored, so shapes may overlap its edges.
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        std::uint8_t* p = &frame.bytes[(std::size_t{static_cast<unsigned>(y)} * kWidth + static_cast<unsigned>(x)) * 4];
        // Lowest byte first gives B, G, R: 0x2D2D30 is stored as 30 2D 2D FF.
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
        p[3] = 0xFF;
    }
    void fill(int x0, int y0, int w, int h, std::uint32_t rgb) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) put(x, y, rgb);
    }
};

// Smooth value noise in [0, 1].
struct Noise {
    std::vector<double> grid;
    int size;
    Noise(int size, unsigned seed) : grid(static_cast<std::size_t>(size * size)), size(size) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> d(0, 1);
        for (auto& g : grid) g = d(rng);
    }
    double at(double x, double y) const {
        // Truncation equals rounding down only for coordinates of zero or more, which is what
        // photo() passes.
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        const double fx = x - xi, fy = y - yi;
        // Indices wrap, so the lattice repeats beyond its size.
        auto g = [&](int gx, int gy) { return grid[static_cast<std::size_t>((gy % size) * size + gx % size)]; };
        // Eases the blend so its slope is zero at lattice points, hiding the grid: 0.25 becomes
        // 0.15625, 0.5 stays 0.5.
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const double top = g(xi, yi) + (g(xi + 1, yi) - g(xi, yi)) * sx;
        const double bottom = g(xi, yi + 1) + (g(xi + 1, yi + 1) - g(xi, yi + 1)) * sx;
        return top + (bottom - top) * sy;
    }
};

void photo(Canvas& c, int x0, int y0, int w, int h, unsigned seed) {
    const Noise coarse(64, seed), fine(256, seed + 1);
    std::mt19937 rng(seed + 2);
    std::normal_distribution<double> grain(0, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double n = coarse.at(x / 90.0, y / 90.0) * 0.7 + fine.at(x / 12.0, y / 12.0) * 0.3;
            const double sky = static_cast<double>(y) / h;
            auto channel = [&](double base) {
                // Clamped before the cast, since converting a negative double to unsigned is
                // undefined.
                return static_cast<std::uint32_t>(std::clamp(base + grain(rng), 0.0, 255.0));
            };
            // Each call draws from the shared grain generator, so reordering the channels changes
            // the picture.
            const std::uint32_t r = channel(60 + 150 * n * (1 - sky * 0.5));
            const std::uint32_t g = channel(90 + 120 * n);
            const std::uint32_t b = channel(140 + 90 * (1 - n) * sky);
            c.put(x0 + x, y0 + y, (r << 16) | (g << 8) | b);
        }
}

// A rendered desktop (frames/desktop.html: windows with text, a picture, a task bar over a
// gradient wallpaper), stored as PNG and read back as BGRA.
CapturedFrame desktop() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const char* path = MARIVANE_BENCH_FRAMES_DIR "/desktop.png";
    if (!png_image_begin_read_from_file(&image, path)) throw std::runtime_error(std::string(path) + ": " + image.message);
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it.
    image.format = PNG_FORMAT_BGRA;
    CapturedFrame frame{std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)), image.width, image.height};
    // Row stride 0 means tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, frame.bytes.data(), 0, nullptr))
        throw std::runtime_error(std::string(path) + ": " + image.message);
    return frame;
}

CapturedFrame flat() {
    Canvas c;
    c.fill(0, 0, kWidth, kHeight, 0x2D2D30);
    return c.frame;
}

CapturedFrame photograph() {
    Canvas c;
    photo(c, 0, 0, kWidth, kHeight, 21);
    return c.frame;
}

}  // namespace

std::vector<NamedFrame> benchmark_frames() { return {{"desktop", desktop()}, {"flat", flat()}, {"photo", photograph()}}; }

}  // namespace marivane::bench
