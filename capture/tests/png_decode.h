#pragma once
// Test helper: decodes an 8-bit PNG file with libpng into packed RGBA (libpng adds alpha 255 to a
// file without an alpha channel), and says which channels the file itself holds.
#include <cstdint>
#include <string>
#include <vector>

namespace marivane::testing {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;  // the file's own layout: RGBA, or RGB
    std::vector<std::uint8_t> rgba;
    std::string error;  // empty when decoded
};

DecodedPng decode_png(const std::vector<std::uint8_t>& file);

}  // namespace marivane::testing
