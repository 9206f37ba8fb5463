#include "brotli_decode.h"

#include <brotli/decode.h>

namespace marivane::shell {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t expected_size) {
    std::string out(expected_size, '\0');
    // One spare byte so that data longer than announced is caught, not cut.
    out.push_back('\0');
    size_t decoded = out.size();
    const auto status = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != expected_size) {
        return std::nullopt;
    }
    out.resize(decoded);
    return out;
}

}  // namespace marivane::shell
