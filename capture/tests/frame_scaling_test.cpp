// The host's frame scaling: the size rule against the case table the page's canvas is tested
// with too, and the box filter's arithmetic.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../frame_scaler.h"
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
