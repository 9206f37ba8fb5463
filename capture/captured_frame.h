#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace marivane {

// An owned copy of one desktop frame exactly as mapped: `height` rows of (bytes.size() / height)
// bytes, pixels B G R A; bytes past width * 4 in a row carry no image.
struct CapturedFrame {
    std::vector<std::uint8_t> bytes;
    std::size_t width = 0;
    std::size_t height = 0;
};

}  // namespace marivane
