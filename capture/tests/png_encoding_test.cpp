// Conversion and PNG writing, checked by decoding every file with libpng (and, where it is
// installed, by pngcheck).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#ifdef MARIVANE_PNGCHECK
#include <unistd.h>
#endif

#include "../bgra_to_rgb.h"
#include "../capture_texts.h"
#include "../frame_encoding.h"
#include "../png_row_filters.h"
#include "png_decode.h"

namespace marivane {
namespace {

using testing::decode_png;

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// The expected RGBA of a frame, by the per-pixel rule: every pixel opaque, whatever its fourth byte held.
std::vector<std::uint8_t> reference_rgba(const CapturedFrame& f) {
    // Derived from the buffer size, so row padding is skipped; integer division gives 17 bytes in
    // 3 rows a pitch of 5. The height must not be zero.
    const std::size_t pitch = f.bytes.size() / f.height;
    std::vector<std::uint8_t> out;
    for (std::size_t y = 0; y < f.height; ++y)
        for (std::size_t x = 0; x < f.width; ++x) {
            const std::size_t p = y * pitch + x * 4;
            out.insert(out.end(), {f.bytes[p + 2], f.bytes[p + 1], f.bytes[p], 255});
        }
    return out;
}

// Screen-like content: flat areas, sharp edges, gradients and noise, so every filter type wins
// somewhere. Every fourth byte keeps its random value, so non-opaque source pixels are in every frame.
CapturedFrame screen_like_frame(std::size_t width, std::size_t height, std::size_t pitch, unsigned seed) {
    // Noise fills the whole buffer first, row padding included, so an encoder that takes padding
    // for pixels yields a wrong picture.
    CapturedFrame f{random_bytes(pitch * height, seed), width, height};
    std::mt19937 rng(seed);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* p = &f.bytes[y * pitch + x * 4];
            // Seven bands by height: with 1080 rows, row 200 falls in band 1, as 1400 / 1080. A
            // one-row frame is band 0 only, and three rows take bands 0, 2 and 4.
            const std::size_t band = (y * 7 / height);
            if (band == 0) p[0] = p[1] = p[2] = 0xF0;
            if (band == 1) p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 90;
            if (band == 2) p[0] = p[1] = p[2] = (x / 3 + y) % 2 ? 0 : 255;
            if (band == 3) p[0] = static_cast<std::uint8_t>(x + y), p[1] = static_cast<std::uint8_t>(2 * x), p[2] = 7;
            // bands 4 to 6 keep the noise
        }
    return f;
}

// The scalar conversion is the reference for each available path. Both outputs start as 0xAB with
// 32 spare bytes at the end, and whole buffers are compared, so a store that spills past the last
// pixel shows up as well as a wrong pixel. A count of 0 must leave the buffer untouched.
TEST(BgraToRgb, EveryVectorPathMatchesTheScalarOneAndWritesNoFurther) {
    const auto src = random_bytes(4 * 131, 1);
    // Around each path's block size and the margins its whole-register stores need.
    const std::size_t counts[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 31, 32, 33, 131};
    for (auto path : available_conversion_paths()) {
        for (std::size_t pixels : counts) {
            std::vector<std::uint8_t> want(pixels * 3 + 32, 0xAB), got(pixels * 3 + 32, 0xAB);
            conversion_row_function(ConversionPath::Scalar)(src.data(), want.data(), pixels);
            conversion_row_function(path)(src.data(), got.data(), pixels);
            EXPECT_EQ(got, want) << "path " << static_cast<int>(path) << ", " << pixels << " pixels";
        }
    }
    // Checks the byte order against fixed values, which comparing paths with each other cannot do:
    // blue 10, green 20, red 30 become 30, 20, 10, and the guard byte after them survives.
    std::uint8_t pixel[4] = {10, 20, 30, 0}, out[4] = {0, 0, 0, 0xAB};
    convert_bgra_row(pixel, out, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{30, 20, 10, 0xAB}));
}

// pngcheck's verdict on a file ("" when it accepts it); nothing to say where it is not installed.
std::string pngcheck_complaint(const std::vector<std::uint8_t>& png) {
#ifdef MARIVANE_PNGCHECK
    const auto path = std::filesystem::temp_directory_path() / ("png_encoding_test_" + std::to_string(::getpid()) + ".png");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const std::string command = std::string(MARIVANE_PNGCHECK) + " -q '" + path.string() + "' 2>&1";
    std::string said;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
    // Reading to the end first lets the child finish writing; a pipe that could not be opened
    // counts as a failure, not as acceptance.
    const int status = pipe ? ::pclose(pipe) : -1;
    std::filesystem::remove(path);
    return status == 0 ? "" : "pngcheck: " + said;
#else
    (void)png;
    return "";
#endif
}

// One writer encodes every size with both settings, so state left from an earlier frame would
// spoil a later one. The sizes include a single pixel, padded rows (17 pixels in a pitch of 80
// bytes) and very wide and very tall frames. The source's fourth bytes vary, yet the file must
// have no alpha channel.
TEST(FrameEncoding, BothSettingsWriteRgbFilesThatDecodeToTheExactPixels) {
    const struct {
        std::size_t width, height, pitch;
    } cases[] = {
        {1, 1, 4},           {2, 1, 8},           {3, 2, 12},          {17, 5, 17 * 4 + 12}, {64, 33, 256 + 64},
        {301, 77, 301 * 4},  {4099, 3, 4099 * 4}, {3, 2051, 3 * 4 + 4}, {1920, 1080, 1920 * 4},
    };
    PngWriter writer;
    unsigned seed = 10;
    for (const auto& c : cases) {
        const CapturedFrame frame = screen_like_frame(c.width, c.height, c.pitch, ++seed);
        const auto expected = reference_rgba(frame);
        for (auto settings : {EncoderSettings::LiveFrame, EncoderSettings::Screenshot}) {
            const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " pitch " +
                                     std::to_string(c.pitch) + " settings " + std::to_string(static_cast<int>(settings));
            auto png = encode_frame(frame, settings, writer);
            ASSERT_TRUE(png.ok()) << png.error();
            auto decoded = decode_png(png.value());
            ASSERT_EQ(decoded.error, "") << what;
            EXPECT_FALSE(decoded.has_alpha) << what;
            EXPECT_EQ(decoded.width, c.width);
            EXPECT_EQ(decoded.height, c.height);
            EXPECT_TRUE(decoded.rgba == expected) << what;
            EXPECT_EQ(pngcheck_complaint(png.value()), "") << what;
        }
    }
}

// The box bounds the picture while its proportions are kept: 301x77 into 100x100 is limited by the
// width, giving 77 * 100 / 301 = 25.6, so 26 rows. A frame that already fits is not enlarged.
TEST(FrameEncoding, AFrameShrunkToABoxDecodesToTheScalersPixels) {
    const struct {
        std::size_t width, height, pitch;
        PictureSize box;
        std::uint32_t want_width, want_height;
    } cases[] = {
        {1920, 1080, 1920 * 4, {1280, 720}, 1280, 720},
        {301, 77, 301 * 4 + 8, {100, 100}, 100, 26},
        {17, 5, 17 * 4, {1280, 720}, 17, 5},  // already fits: encoded at its own size
    };
    PngWriter writer;
    // The expected pixels come from a second scaler, so what the encoder's one keeps between
    // frames cannot leak into them.
    FrameScaler scaler, oracle;
    for (const auto& c : cases) {
        const CapturedFrame frame = screen_like_frame(c.width, c.height, c.pitch, 40);
        auto png = encode_frame(frame, EncoderSettings::LiveFrame, writer, c.box, &scaler);
        ASSERT_TRUE(png.ok()) << png.error();
        auto decoded = decode_png(png.value());
        ASSERT_EQ(decoded.error, "");
        EXPECT_FALSE(decoded.has_alpha);
        ASSERT_EQ(decoded.width, c.want_width);
        ASSERT_EQ(decoded.height, c.want_height);
        std::vector<std::uint8_t> expected;
        if (c.want_width == c.width) {
            expected = reference_rgba(frame);
        } else {
            const auto& rgb = oracle.scale(frame.bytes.data(), frame.bytes.size(), c.pitch, c.width, c.height,
                                           {c.want_width, c.want_height});
            for (std::size_t i = 0; i < rgb.size(); i += 3) expected.insert(expected.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        }
        EXPECT_TRUE(decoded.rgba == expected) << c.width << "x" << c.height << " into " << c.box.width << "x" << c.box.height;
    }
}

// A frame is accepted when the last pixel's red byte lies inside the buffer; its fourth byte may
// be missing. With 23 bytes in 3 rows the pitch is 7, less than the 8 that two pixels take, yet
// the last red byte is at 2 * 7 + 4 + 2 = 20, so it encodes.
TEST(FrameEncoding, FrameSizeErrors) {
    const struct {
        const char* name;
        std::size_t bytes, width, height;
        std::string_view error;  // empty: encodes
    } cases[] = {
        {"exact", 2 * 3 * 4, 2, 3, ""},
        // pitch 5: the last pixel's red byte is at 2 * 5 + 4 + 2 = 16
        {"last red byte missing", 16, 2, 3, kFrameEndedText},
        {"last red byte is the final byte", 17, 2, 3, ""},
        {"pitch below width * 4 but every red byte present", 2 * 8 + 7, 2, 3, ""},
        {"empty", 0, 4, 4, kFrameEndedText},
        {"no rows", 16, 4, 0, kImageBufferText},
        {"no columns", 16, 0, 4, kImageBufferText},
    };
    PngWriter writer;
    for (const auto& c : cases) {
        CapturedFrame frame{random_bytes(c.bytes, 3), c.width, c.height};
        auto png = encode_frame(frame, EncoderSettings::Screenshot, writer);
        if (c.error.empty()) {
            ASSERT_TRUE(png.ok()) << c.name << ": " << png.error();
            auto decoded = decode_png(png.value());
            EXPECT_EQ(decoded.error, "") << c.name;
            // Reached only for frames that encode, so the division by height in the reference
            // never meets the rowless case.
            EXPECT_TRUE(decoded.rgba == reference_rgba(frame)) << c.name;
        } else {
            ASSERT_FALSE(png.ok()) << c.name;
            EXPECT_EQ(png.error(), c.error) << c.name;
        }
    }
}

// In the first three cases two filters give the same bytes, so they also fix how ties fall: None
// over Sub on zeros, Up over Paeth on a repeated row, Sub over Paeth below a blank row.
TEST(PngRowFilters, AdaptiveChoiceWritesTheChosenFilterExactly) {
    const std::size_t n = 3 * 45;
    const auto prev = random_bytes(n, 5);
    const std::vector<std::uint8_t> zero(n, 0);
    std::vector<std::uint8_t> smooth(n);
    for (std::size_t i = 0; i < n; ++i) smooth[i] = static_cast<std::uint8_t>(i / 3 * 3);
    // Pixels k = 3k + 100 * (k odd): Sub leaves two values (+103, -97); the row above differs by
    // at most 3, so Up leaves small but scattered values, which the minimum-sum rule would take.
    std::vector<std::uint8_t> steps(n), close_above(n);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = i / 3;
        steps[i] = static_cast<std::uint8_t>(3 * k + (k % 2 ? 100 : 0));
        // The sum may wrap at the first pixel, 0 - 3 becoming 253, but PNG filters subtract modulo
        // 256, so Up still leaves 3. Up's magnitudes total at most 405 here, against 13200 for
        // Sub.
        close_above[i] = static_cast<std::uint8_t>(steps[i] + static_cast<int>(rng() % 7) - 3);
    }
    // The chosen row has its filter type byte in front, hence n + 1; scratch holds the four
    // filtered candidates of n bytes each.
    std::vector<std::uint8_t> out(n + 1), scratch(4 * n), want(n);
    const struct {
        const char* name;
        std::vector<std::uint8_t> cur;
        const std::vector<std::uint8_t>* above;
        PngFilter expected;
    } cases[] = {
        {"zeros", std::vector<std::uint8_t>(n, 0), &prev, PngFilter::None},
        {"same as above", prev, &prev, PngFilter::Up},
        {"horizontal ramp on a blank row", smooth, &zero, PngFilter::Sub},
        {"two large steps beat small noise", steps, &close_above, PngFilter::Sub},
    };
    for (const auto& c : cases) {
        const PngFilter chosen = filter_row_adaptive(c.cur.data(), c.above->data(), n, out.data(), scratch.data());
        EXPECT_EQ(chosen, c.expected) << c.name;
        EXPECT_EQ(out[0], static_cast<std::uint8_t>(chosen)) << c.name;
        filter_row(chosen, c.cur.data(), c.above->data(), n, want.data());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + 1)) << c.name;
    }
    // Every candidate the vector loops produce equals the plain per-byte filter.
    const auto noisy = random_bytes(n, 6);
    for (int f = 0; f < 5; ++f) {
        filter_row(static_cast<PngFilter>(f), noisy.data(), prev.data(), n, want.data());
        // Candidates lie in scratch in filter order without None, which is the row itself: filter
        // 2 starts at byte 135. The pointer is taken first, and the call on the next line fills
        // what it points to.
        const std::uint8_t* got = f == 0 ? noisy.data() : scratch.data() + (f - 1) * n;
        filter_row_adaptive(noisy.data(), prev.data(), n, out.data(), scratch.data());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got)) << "filter " << f;
    }
}

}  // namespace
}  // namespace marivane
