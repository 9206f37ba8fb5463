// The host's frame scaling: the size rule against the case table the page's canvas is tested
// with too, and the box filter's arithmetic.
#include <algorithm>
#include <random>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../frame_scaler.h"
#include "../yuv_convert.h"
#include "../scaled_size.h"
#include "scaled_size_cases.h"

namespace marivane {
namespace {

TEST(ScaledSize, MatchesTheSharedCaseTable) {
    const auto table = nlohmann::json::parse(kScaledSizeCases);
    ASSERT_FALSE(table.at("cases").empty());
    for (const auto& c : table.at("cases")) {
        const PictureSize box{c[2].get<std::uint32_t>(), c[3].get<std::uint32_t>()};
        const PictureSize expected{c[4].get<std::uint32_t>(), c[5].get<std::uint32_t>()};
        EXPECT_EQ(scaled_size(c[0].get<std::uint32_t>(), c[1].get<std::uint32_t>(), box), expected) << c;
    }
}

TEST(BoxTaps, WeightsCoverEachOutputPixelsSourceArea) {
    const struct {
        std::uint32_t source, target;
        std::vector<std::uint32_t> first;
        std::vector<std::vector<std::uint16_t>> weights;
    } cases[] = {
        // 3 -> 2: each output covers one and a half source pixels.
        {3, 2, {0, 1}, {{2731, 1365}, {1365, 2731}}},
        {4, 2, {0, 2}, {{2048, 2048}, {2048, 2048}}},
        {5, 1, {0}, {{819, 819, 820, 819, 819}}},
        {2, 2, {0, 1}, {{4096}, {4096}}},
    };
    for (const auto& c : cases) {
        const BoxTaps taps = box_taps(c.source, c.target);
        EXPECT_EQ(taps.first, c.first) << c.source << "->" << c.target;
        for (std::size_t i = 0; i < c.target; ++i) {
            ASSERT_EQ(taps.count[i], c.weights[i].size());
            std::uint32_t total = 0;
            for (std::size_t k = 0; k < taps.count[i]; ++k) {
                EXPECT_EQ(taps.weights[i * taps.max_count + k], c.weights[i][k]) << c.source << "->" << c.target;
                total += taps.weights[i * taps.max_count + k];
            }
            EXPECT_EQ(total, kScaleOne);
        }
    }
}

// A BGRA picture whose pixel (x, y) has blue x, green y, red (x + y) and a junk alpha.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height, std::size_t pitch) {
    std::vector<std::uint8_t> bytes(pitch * height, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[y * pitch + x * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = 7;
        }
    return bytes;
}

TEST(FrameScaler, AveragesEachAreaIntoPackedRgb) {
    FrameScaler scaler;
    // 2:1 both ways, with a padded pitch: output (x, y) averages source 2x..2x+1, 2y..2y+1.
    const auto bgra = gradient(8, 6, 40);
    const auto& out = scaler.scale(bgra.data(), bgra.size(), 40, 8, 6, {4, 3});
    ASSERT_EQ(out.size(), 4u * 3u * 3u);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint8_t* p = &out[(y * 4 + x) * 3];
            const double bx = 2 * x + 0.5, gy = 2 * y + 0.5;
            EXPECT_NEAR(p[0], bx + gy, 0.51) << x << ',' << y;  // red
            EXPECT_NEAR(p[1], gy, 0.51);
            EXPECT_NEAR(p[2], bx, 0.51);
        }
}

// The exact area average of a source channel over output pixel (x, y), in doubles.
double area_mean(const std::vector<std::uint8_t>& bgra, std::size_t pitch, std::uint32_t w, std::uint32_t h,
                 PictureSize size, std::uint32_t x, std::uint32_t y, int channel) {
    const double x0 = double(x) * w / size.width, x1 = double(x + 1) * w / size.width;
    const double y0 = double(y) * h / size.height, y1 = double(y + 1) * h / size.height;
    double total = 0;
    for (std::uint32_t sy = static_cast<std::uint32_t>(y0); sy < y1 && sy < h; ++sy)
        for (std::uint32_t sx = static_cast<std::uint32_t>(x0); sx < x1 && sx < w; ++sx) {
            const double cover = (std::min<double>(x1, sx + 1) - std::max<double>(x0, sx)) *
                                 (std::min<double>(y1, sy + 1) - std::max<double>(y0, sy));
            total += cover * bgra[sy * pitch + sx * 4 + channel];
        }
    return total / ((x1 - x0) * (y1 - y0));
}

TEST(FrameScaler, MatchesTheExactAreaAverageOnNoise) {
    // Noise at the streamed ratio and at odd ones: every channel of every pixel within rounding
    // (and the weights' 1/4096 steps) of the exact mean, whichever path (two taps at a time or
    // one) filtered it. A lane or channel mix-up is off by tens.
    std::mt19937 random(7);
    struct Case {
        std::uint32_t w, h;
        PictureSize size;
    };
    for (const Case c : {Case{1920, 1080, {1280, 720}}, Case{97, 53, {64, 35}}, Case{1001, 9, {333, 4}}, Case{5, 5, {4, 4}}}) {
        const std::size_t pitch = std::size_t{c.w} * 4 + 8;
        std::vector<std::uint8_t> bgra(pitch * c.h);
        for (auto& b : bgra) b = static_cast<std::uint8_t>(random());
        FrameScaler scaler;
        const auto& out = scaler.scale(bgra.data(), bgra.size(), pitch, c.w, c.h, c.size);
        ASSERT_EQ(out.size(), std::size_t{c.size.width} * c.size.height * 3);
        for (std::uint32_t y = 0; y < c.size.height; ++y)
            for (std::uint32_t x = 0; x < c.size.width; ++x) {
                const std::uint8_t* p = &out[(std::size_t{y} * c.size.width + x) * 3];
                for (int rgb = 0; rgb < 3; ++rgb) {
                    const double want = area_mean(bgra, pitch, c.w, c.h, c.size, x, y, 2 - rgb);
                    ASSERT_NEAR(p[rgb], want, 0.75) << c.w << 'x' << c.h << " -> " << x << ',' << y << " channel " << rgb;
                }
            }
    }
}

TEST(FrameScaler, KeepsFlatColourExactAtUnevenRatios) {
    FrameScaler scaler;
    const std::uint32_t w = 1920, h = 1080;
    std::vector<std::uint8_t> bgra(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = 30;
        bgra[i + 1] = 200;
        bgra[i + 2] = 255;
        bgra[i + 3] = 0;
    }
    for (PictureSize size : {PictureSize{1280, 720}, PictureSize{1279, 719}, PictureSize{7, 3}, PictureSize{1, 1}}) {
        const auto& out = scaler.scale(bgra.data(), bgra.size(), w * 4, w, h, size);
        ASSERT_EQ(out.size(), std::size_t{size.width} * size.height * 3);
        for (std::size_t i = 0; i < out.size(); i += 3)
            ASSERT_TRUE(out[i] == 255 && out[i + 1] == 200 && out[i + 2] == 30)
                << size.width << 'x' << size.height << " at " << i / 3;
    }
}

TEST(FrameScaler, ReadsNothingPastAShortLastRow) {
    // The last row's last pixel lacks its fourth byte, as a pitch below width * 4 can leave it.
    FrameScaler scaler;
    auto bgra = gradient(4, 2, 16);
    bgra.pop_back();
    const auto& out = scaler.scale(bgra.data(), bgra.size(), 16, 4, 2, {2, 1});
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[3], static_cast<std::uint8_t>((2 + 3 + 3 + 4 + 2) / 4));  // red of the right half
}

}  // namespace
}  // namespace marivane

namespace marivane {
namespace {

// BT.601 limited range from its defining equations (Kr 0.299, Kb 0.114; Y 16..235, colour
// differences 16..240), in doubles: the reference the integer conversion is held to.
struct Yuv {
    double y, u, v;
};
Yuv bt601_limited(double r, double g, double b) {
    const double ey = 0.299 * r + 0.587 * g + 0.114 * b;  // 0..255
    return {16 + 219 * ey / 255, 128 + 224 * (b - ey) / (255 * 1.772), 128 + 224 * (r - ey) / (255 * 1.402)};
}

TEST(I420, ColoursMatchTheBt601LimitedRangeReference) {
    // Published reference points first (ITU-R BT.601 limited range: black 16/128/128, white
    // 235/128/128, red 81/90/240), then the rest of the colour bars, each a 2 x 2 block of a
    // 16 x 2 picture with a padded pitch, converted at its own size.
    struct Colour {
        std::uint8_t r, g, b;
    };
    const Colour colours[] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},  {0, 255, 0},
                              {0, 0, 255}, {255, 255, 0},   {0, 255, 255}, {128, 64, 200}};
    const std::uint32_t w = 16, h = 2;
    const std::size_t pitch = w * 4 + 12;
    std::vector<std::uint8_t> bgra(pitch * h, 0x55);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Colour& c = colours[x / 2];
            std::uint8_t* p = &bgra[y * pitch + x * 4];
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0;
        }
    const I420Layout layout = i420_layout({w, h});
    ASSERT_EQ(layout.bytes, 16u * 2 + 2 * 8);
    std::vector<std::uint8_t> out(layout.bytes);
    FrameScaler scaler;
    scaler.scale_i420(bgra.data(), bgra.size(), pitch, w, h, {w, h}, out.data());

    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[2], 235);
    EXPECT_NEAR(out[4], 81, 1);
    EXPECT_EQ(out[layout.u_offset + 2], 90);
    EXPECT_EQ(out[layout.v_offset + 2], 240);
    for (std::size_t i = 0; i < std::size(colours); ++i) {
        const Yuv want = bt601_limited(colours[i].r, colours[i].g, colours[i].b);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 2 * i; x < 2 * i + 2; ++x)
                EXPECT_NEAR(out[y * layout.y_stride + x], want.y, 1.0) << "Y of colour " << i;
        EXPECT_NEAR(out[layout.u_offset + i], want.u, 1.0) << "U of colour " << i;
        EXPECT_NEAR(out[layout.v_offset + i], want.v, 1.0) << "V of colour " << i;
    }
}

TEST(I420, RowsMadeAloneAreTheWholePicturesRows) {
    std::mt19937 random(3);
    const std::uint32_t w = 120, h = 90;
    const PictureSize size{80, 60};
    std::vector<std::uint8_t> bgra(std::size_t{w} * 4 * h);
    for (auto& b : bgra) b = static_cast<std::uint8_t>(random());
    const I420Layout layout = i420_layout(size);
    std::vector<std::uint8_t> whole(layout.bytes);
    FrameScaler scaler;
    scaler.scale_i420(bgra.data(), bgra.size(), w * 4, w, h, size, whole.data());
    for (const auto& [first, end] : {std::pair{0u, 2u}, std::pair{16u, 32u}, std::pair{30u, 60u}, std::pair{58u, 60u}}) {
        std::vector<std::uint8_t> part(layout.bytes, 0xAB);
        scaler.scale_i420_rows(bgra.data(), bgra.size(), w * 4, w, h, size, first, end, part.data());
        for (std::uint32_t y = 0; y < size.height; ++y) {
            const bool made = y >= first && y < end;
            const auto* got = &part[y * layout.y_stride];
            if (made) EXPECT_TRUE(std::equal(got, got + size.width, &whole[y * layout.y_stride])) << "Y row " << y;
            else EXPECT_TRUE(std::all_of(got, got + size.width, [](std::uint8_t b) { return b == 0xAB; })) << "Y row " << y;
        }
        for (std::uint32_t cy = 0; cy < layout.chroma_rows; ++cy)
            for (const std::size_t plane : {layout.u_offset, layout.v_offset}) {
                const bool made = 2 * cy >= first && 2 * cy < end;
                const auto* got = &part[plane + cy * layout.chroma_stride];
                if (made) EXPECT_TRUE(std::equal(got, got + layout.chroma_stride, &whole[plane + cy * layout.chroma_stride])) << "chroma row " << cy;
                else EXPECT_EQ(got[0], 0xAB) << "chroma row " << cy;
            }
    }
}

TEST(I420, ScaledPictureIsTheScaledRgbConverted) {
    // The same pass as the RGB scaling: every Y is the luma of the RGB scaler's pixel, every U
    // and V the colour differences of its 2 x 2 mean; odd sides repeat the last column and row.
    std::mt19937 random(11);
    struct Case {
        std::uint32_t w, h;
        PictureSize size;
    };
    for (const Case c : {Case{1920, 1080, {1280, 720}}, Case{37, 21, {15, 9}}, Case{6, 4, {6, 4}}}) {
        const std::size_t pitch = std::size_t{c.w} * 4;
        std::vector<std::uint8_t> bgra(pitch * c.h);
        for (auto& b : bgra) b = static_cast<std::uint8_t>(random());
        FrameScaler rgb_scaler, yuv_scaler;
        const auto rgb = rgb_scaler.scale(bgra.data(), bgra.size(), pitch, c.w, c.h, c.size);
        const I420Layout layout = i420_layout(c.size);
        std::vector<std::uint8_t> out(layout.bytes, 0xAB);
        yuv_scaler.scale_i420(bgra.data(), bgra.size(), pitch, c.w, c.h, c.size, out.data());
        auto at = [&](std::uint32_t x, std::uint32_t y, int channel) {
            x = std::min(x, c.size.width - 1);
            y = std::min(y, c.size.height - 1);
            return int{rgb[(std::size_t{y} * c.size.width + x) * 3 + channel]};
        };
        for (std::uint32_t y = 0; y < c.size.height; ++y)
            for (std::uint32_t x = 0; x < c.size.width; ++x)
                ASSERT_EQ(out[y * layout.y_stride + x], luma_of(at(x, y, 0), at(x, y, 1), at(x, y, 2))) << x << ',' << y;
        for (std::uint32_t cy = 0; cy < layout.chroma_rows; ++cy)
            for (std::uint32_t cx = 0; cx < layout.chroma_stride; ++cx) {
                std::uint8_t mean[3];
                for (int k = 0; k < 3; ++k)
                    mean[k] = static_cast<std::uint8_t>((at(2 * cx, 2 * cy, k) + at(2 * cx + 1, 2 * cy, k) +
                                                         at(2 * cx, 2 * cy + 1, k) + at(2 * cx + 1, 2 * cy + 1, k) + 2) >>
                                                        2);
                const std::size_t i = cy * layout.chroma_stride + cx;
                ASSERT_EQ(out[layout.u_offset + i], blue_difference_of(mean[0], mean[1], mean[2])) << cx << ',' << cy;
                ASSERT_EQ(out[layout.v_offset + i], red_difference_of(mean[0], mean[1], mean[2])) << cx << ',' << cy;
            }
    }
}

}  // namespace
}  // namespace marivane
