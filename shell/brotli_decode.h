#pragma once
// One-shot brotli decompression of an embedded asset.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace marivane::shell {

// The decompressed bytes, or nothing when the data is corrupt or does not decompress to
// exactly `expected_size` bytes.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t expected_size);

}  // namespace marivane::shell
