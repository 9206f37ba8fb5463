/*
 * Checks the signature, then has libpng read the header and decode every pixel, returning the
 * first failure as text.
 */
#include "png_check.h"

#include <png.h>

#include <vector>

namespace fake_webview2 {

std::string png_problem(const std::string& file, std::string* size) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (file.size() < 8 || file.compare(0, 8, kSignature, 8) != 0) return "not a PNG file";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return std::string("PNG header unreadable: ") + image.message;
    image.format = PNG_FORMAT_RGBA;
    // RGBA takes four bytes a pixel, so a 2 x 3 image needs 24.
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // Damage in the pixel data shows only here, after the header was accepted.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return std::string("PNG does not decode: ") + image.message;
    if (size) *size = std::to_string(image.width) + " x " + std::to_string(image.height);
    return {};
}

}  // namespace fake_webview2
