#pragma once
// Test helper: decodes a PNG file with libpng into packed 8-bit RGBA.
#include <cstdint>
#include <string>
#include <vector>

namespace marivane::testing {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;  // empty when decoded
};

DecodedPng decode_png(const std::vector<std::uint8_t>& file);

}  // namespace marivane::testing
