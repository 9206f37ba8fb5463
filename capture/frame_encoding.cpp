#include "frame_encoding.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "bgra_to_rgb.h"
#include "capture_texts.h"

namespace marivane {

Result<std::vector<std::uint8_t>> encode_frame(const CapturedFrame& frame, EncoderSettings settings, PngWriter& writer,
                                               std::optional<PictureSize> box, FrameScaler* scaler) {
    const std::size_t length = frame.bytes.size();
    const std::size_t width = frame.width;
    const std::size_t height = frame.height;
    if (width == 0 || height == 0) return Error{std::string(kImageBufferText)};
    const std::size_t pitch = length / height;

    // The furthest byte any pixel needs is the red byte of the last pixel of the last row.
    std::size_t last_red = 0;
    if (__builtin_mul_overflow(height - 1, pitch, &last_red) ||
        __builtin_add_overflow(last_red, (width - 1) * 4 + 2, &last_red) || (width - 1) > SIZE_MAX / 4 ||
        last_red >= length)
        return Error{std::string(kFrameEndedText)};

    if (width > UINT32_MAX || height > UINT32_MAX) return Error{std::string(kImageBufferText)};
    std::uint64_t image_bytes = 0;
    if (__builtin_mul_overflow(std::uint64_t{width} * 4, std::uint64_t{height}, &image_bytes))
        return Error{std::string(kImageBufferText)};

    const std::uint8_t* bytes = frame.bytes.data();
    if (box && scaler) {
        const PictureSize size = scaled_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), *box);
        if (size.width < width || size.height < height) {
            const auto& scaled = scaler->scale(bytes, length, pitch, static_cast<std::uint32_t>(width),
                                               static_cast<std::uint32_t>(height), size);
            const std::size_t line = std::size_t{size.width} * 3;
            auto png = writer.encode(size.width, size.height, settings, [&](std::uint32_t y, std::uint8_t* dst) {
                std::memcpy(dst, scaled.data() + y * line, line);
            });
            if (!png.ok()) return Error{std::string(kEncodePngPrefix) + png.error()};
            return png;
        }
    }
    auto rows = [&](std::uint32_t y, std::uint8_t* dst) {
        const std::size_t start = std::size_t{y} * pitch;
        if (start + width * 4 <= length) {
            convert_bgra_row(bytes + start, dst, width);
            return;
        }
        // A pitch below width * 4 can leave the last pixel's unused fourth byte past the end.
        const std::uint8_t* src = bytes + start;
        for (std::size_t x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    };
    auto png = writer.encode(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), settings, rows);
    if (!png.ok()) return Error{std::string(kEncodePngPrefix) + png.error()};
    return png;
}

}  // namespace marivane
