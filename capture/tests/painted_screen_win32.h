#pragma once
// Test and benchmark helper: a topmost borderless window over the whole primary monitor that
// shows a picture of the caller's, pixel for pixel.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace marivane::testing {

class PaintedScreen {
public:
    PaintedScreen();
    ~PaintedScreen();
    PaintedScreen(const PaintedScreen&) = delete;
    PaintedScreen& operator=(const PaintedScreen&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // `rgb`: width() * height() pixels, 0xRRGGBB, rows top-down. Returns once the window has
    // painted it and the system had time to show it.
    void show(std::vector<std::uint32_t> rgb);

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
    void paint(HDC dc) const;

    int width_ = 0;
    int height_ = 0;
    HWND window_ = nullptr;
    std::vector<std::uint32_t> rgb_;  // little-endian 0xRRGGBB is the B G R x a DIB holds
};

}  // namespace marivane::testing
