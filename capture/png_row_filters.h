#pragma once
// PNG row filters for 3-byte (RGB) pixels. The adaptive choice makes all five filter types and
// keeps the one whose bytes have the lowest order-0 entropy: deflate mostly pays for literals by
// their Huffman code, which that estimates better than libpng's minimum sum of absolute values
// (measured: 2-3 % smaller on screen content, the same on photos). A row that some filter turns
// into zeros takes that filter at once. An AVX2 kernel makes the candidates where the CPU has it
// (picked at run time).
#include <cstddef>
#include <cstdint>

namespace marivane {

enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Filters `cur` (bytes long) against `prev` (the previous raw row, all zero for the first row)
// into out[0] = filter type, out[1..bytes] = filtered bytes. `scratch` holds 4 * bytes.
// Returns the chosen type.
PngFilter filter_row_adaptive(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                              std::uint8_t* out, std::uint8_t* scratch);

// One fixed filter type, for tests: out holds bytes filtered bytes (no type byte).
void filter_row(PngFilter type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                std::uint8_t* out);

}  // namespace marivane
