#pragma once
// Test and benchmark helper: a topmost borderless window over the whole primary monitor (or a
// rectangle of the virtual desktop) that shows a picture of the caller's, pixel for pixel.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace marivane::testing {

class PaintedScreen {
public:
    PaintedScreen();
    explicit PaintedScreen(const RECT& area);
    ~PaintedScreen();
    PaintedScreen(const PaintedScreen&) = delete;
    PaintedScreen& operator=(const PaintedScreen&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // `rgb`: width() * height() pixels, 0xRRGGBB, rows top-down. Returns once the screen shows
    // it (or after 5 s).
    void show(std::vector<std::uint32_t> rgb);

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
    void paint(HDC dc) const;
    bool on_screen() const;

    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    HWND window_ = nullptr;
    std::vector<std::uint32_t> rgb_;  // little-endian 0xRRGGBB is the B G R x a DIB holds
};

}  // namespace marivane::testing
