#pragma once
// B G R A pixels to packed R G B, one row at a time, with the widest vector path the CPU has.
// Captured pixels are opaque, so the fourth byte is never read for its value.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace marivane {

enum class ConversionPath { Scalar, Ssse3, Avx2 };

using ConvertRowFn = void (*)(const std::uint8_t* bgra, std::uint8_t* rgb, std::size_t pixels);

// Reads exactly pixels * 4 source bytes and writes exactly pixels * 3.
void convert_bgra_row(const std::uint8_t* bgra, std::uint8_t* rgb, std::size_t pixels);

// The paths this CPU can run (always Scalar first), and the row function of one of them.
std::vector<ConversionPath> available_conversion_paths();
ConvertRowFn conversion_row_function(ConversionPath path);
ConversionPath active_conversion_path();

}  // namespace marivane
