/*
 * Reads the PNG header, notes the file's own channel layout, then has libpng convert the pixels to
 * RGBA whatever that layout was.
 */
#include "png_decode.h"

#include <png.h>

namespace marivane::testing {

DecodedPng decode_png(const std::vector<std::uint8_t>& file) {
    DecodedPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        out.error = image.message;
        return out;
    }
    if (image.format != PNG_FORMAT_RGBA && image.format != PNG_FORMAT_RGB) out.error = "not 8-bit RGB or RGBA";
    // Read before the format is overwritten with RGBA, which would otherwise report alpha for
    // every file.
    out.has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) && out.error.empty())
        out.error = image.message;
    png_image_free(&image);
    return out;
}

}  // namespace marivane::testing
